// Developer tool: writes the SVG picture of one of the program's screens to standard output.
#include <cstdio>
#include <string>

#include "screen_svg.h"

int main(int argc, char** argv) {
    // Exactly one argument is required before argv[1] is read.
    const auto shot = argc == 2 ? quorl::docs::shotNamed(argv[1]) : std::nullopt;
    if (!shot) {
        std::fputs("usage: quorl-screenshot lock|alarm|menu > picture.svg\n", stderr);
        return 2;
    }
    // Indexed by the Shot value, so the order must follow the enum: Menu is 2, the third title.
    static const char* const titles[] = {"quorl: the lock screen", "quorl: the alarm screen",
                                         "quorl: the settings menu"};
    const std::string svg = quorl::docs::consoleSvg(quorl::docs::renderShot(*shot),
                                                    titles[static_cast<int>(*shot)]);
    // Output is buffered, so a full disk may show only at the flush; either failure exits with 1.
    return std::fwrite(svg.data(), 1, svg.size(), stdout) == svg.size() && std::fflush(stdout) == 0
               ? 0
               : 1;
}
