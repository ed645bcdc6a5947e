// The text and number conversions every screen shares: leading numbers, number texts, rounding
// half to even, centring, the upper-case form and the answer field of a typed line.
#pragma once

#include <string>
#include <string_view>

namespace quorl {

// The number at the start of a text (blanks, tabs and line feeds skipped first; an exponent
// may be introduced by E or D); 0 when the text does not start with a number.
float numericValue(std::string_view text);

// " 42" for a non-negative number, "-42" for a negative one; no trailing blank.
std::string numberText(float value);

// Nearest integer, an exact half going to the even neighbour.
double roundHalfEven(double value);
// The same, as an int; values beyond the int range (and NaN) saturate so the console refuses them.
int roundToInt(double value);

// Column at which a text starts to appear centred on an 80-column row; 0 or less when it
// cannot be placed.
int centredColumn(std::string_view text);

// a-z and the seven accented small letters of code page 437 that have a capital there.
std::string upperCase(std::string_view text);

// The keys that answer a question with yes: y and Y only.
bool isYes(std::string_view key);

// The first field of a typed line: blanks skipped, then a quoted text or the text up to the
// first comma (trailing blanks kept).
std::string answerField(std::string_view line);

// "05-03-1991" and "09:07:30".
std::string dateText(int day, int month, int year);
std::string timeText(int hour, int minute, int second);

} // namespace quorl
