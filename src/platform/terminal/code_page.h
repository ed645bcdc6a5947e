// Code page 437 and Unicode: the glyph each PC character code shows as, and back.
#pragma once

#include <cstdint>
#include <string>

namespace quorl {

// The Unicode character a code page 437 code shows as; 0 shows as a blank, 1..31 and 127 as
// the PC's graphic symbols, so no byte of a text can reach the terminal as a control character.
char32_t cp437ToUnicode(std::uint8_t code);
// The same as UTF-8 bytes.
std::string cp437ToUtf8(std::uint8_t code);
// The same bytes appended to `out`: the renderer's form, with no string of its own per glyph.
void appendUtf8(std::string& out, std::uint8_t code);
// The code page 437 code of a Unicode character typed at the keyboard, or -1 when it has none.
// Printable ASCII maps to itself; the graphic symbols of 1..31 and 127 are not typed characters
// and give -1, so pasted symbols never turn into control keys.
int unicodeToCp437(char32_t ch);

} // namespace quorl
