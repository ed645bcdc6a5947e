// The double-line frame every screen draws its boxes with.
#pragma once

namespace quorl {

class Console;

// Frame with corners (top, left) and (top + height + 1, left + width), inside cleared to blanks,
// all in the current colours; each position is rounded half to even when used. Leaves the
// cursor in column 1 of the row below the lower edge.
void drawBox(Console& console, double top, double left, double width, double height);

} // namespace quorl
