// Reading one typed line with a prompt, with echo and the PC's simple editing keys.
#pragma once

#include <string>
#include <string_view>

namespace quorl {

class Console;
class Keyboard;

// The longest line the keyboard takes; further characters are ignored.
inline constexpr std::size_t MaxLineLength = 255;

// Writes the prompt and "? " at the cursor, then echoes keys until Enter, which moves the cursor
// to column 1 of the next row. Backspace and Left remove the last character, Esc all of them;
// other control and extended keys are ignored. Gives the whole line; callers take its first
// field with answerField. The console's cursor is visible only while the line is typed.
std::string readLine(Console& console, Keyboard& keyboard, std::string_view prompt);

} // namespace quorl
