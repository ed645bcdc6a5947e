// How the PC's sixteen colours, blink and background appear as ECMA-48 select-graphic-rendition
// parameters on an ANSI terminal.
#pragma once

#include <string>

namespace quorl {

enum class ColourStyle {
    Aixterm,  // bright foregrounds as SGR 90..97
    Bold,     // bright foregrounds as bold (the Linux console has no 90..97)
};

// The ANSI palette index of PC colour 0..15: the PC orders red and blue the other way round.
int paletteIndex(int pcColour);

// Complete SGR parameters for a cell: a reset first, so no blink or bold is left from an earlier
// cell, then foreground 0..31 (16..31 blinking) and background 0..15 (shown as its low three
// bits). For example foreground 20, background 7 gives "0;5;31;47".
std::string sgrParameters(int fg, int bg, ColourStyle style);

// The style a terminal needs, from the value of TERM (empty when unset).
ColourStyle colourStyleFor(const std::string& term);

} // namespace quorl
