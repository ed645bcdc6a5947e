// The PC colour to SGR parameter table.
#include "platform/terminal/colours.h"

namespace quorl {

namespace {
// Each entry swaps bits 0 and 2 of its index and keeps bit 3, so 1 gives 4 and 12 gives 9.
constexpr int Palette[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
}

// The mask keeps any int inside the table.
int paletteIndex(int pcColour) { return Palette[pcColour & 15]; }

std::string sgrParameters(int fg, int bg, ColourStyle style) {
    std::string p = "0";
    auto add = [&p](int n) {
        p += ';';
        p += std::to_string(n);
    };
    if (fg >= 16) add(5);
    const int ink = paletteIndex(fg & 15);
    if (ink < 8) {
        add(30 + ink);
    } else if (style == ColourStyle::Bold) {
        add(1);
        // Foreground 12 has ink 9, giving "1;31" here and "91" in the other style.
        add(30 + ink - 8);
    } else {
        add(90 + ink - 8);
    }
    // Masked to 0..7, the result stays within 40..47.
    add(40 + paletteIndex(bg & 7));
    return p;
}

ColourStyle colourStyleFor(const std::string& term) {
    return term == "linux" ? ColourStyle::Bold : ColourStyle::Aixterm;
}

} // namespace quorl
