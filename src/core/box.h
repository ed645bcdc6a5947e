// What every screen draws with: the double-line frame, and text centred on a row.
#pragma once

#include <string>

namespace quorl {

class Console;

// Frame with corners (top, left) and (top + height + 1, left + width), inside cleared to blanks,
// all in the current colours; each position is rounded half to even when used. Leaves the
// cursor in column 1 of the row below the lower edge.
void drawBox(Console& console, double top, double left, double width, double height);

// Writes the text on the row at its centred column, then ends the row.
void writeCentred(Console& console, int row, const std::string& text);

} // namespace quorl
