// The settings' colours and timer line as the screens show them.
#include "core/settings_shown.h"

#include "core/text.h"

namespace quorl {

void applyConfiguredColours(const SettingsTable& table, Console& console) {
    const int fg = roundToInt(numericValue(table[slot::foregroundColour]));
    const int bg = roundToInt(numericValue(table[slot::backgroundColour]));
    console.setColours(fg, bg, bg);
}

std::string timerText(const SettingsTable& table) {
    if (timerSwitchIs(table, "ON")) return "You have " + table[slot::timerSeconds] + " seconds";
    return "Timer Off";
}

} // namespace quorl
