// Pictures of the program's screens: runs a chosen screen on the in-memory platform with a fixed
// date and draws the console as SVG in code page 437 glyphs and the PC's colours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace quorl::docs {

enum class Shot { Lock, Alarm, Menu };

// "lock", "alarm" or "menu".
std::optional<Shot> shotNamed(std::string_view name);

// The console as the program leaves it on that screen, with the default settings (no quorl.dat)
// on 5 March 2026 at 09:30:00.
Console renderShot(Shot shot);

// The console as an SVG picture: the 80x25 cells inside a margin in the border colour, line and
// block characters drawn as shapes so frames join, blinking cells and the cursor animated.
std::string consoleSvg(const Console& console, std::string_view title);

// The standard VGA palette entry of PC colour 0..15, as "#rrggbb".
std::string vgaColour(int pcColour);

} // namespace quorl::docs
