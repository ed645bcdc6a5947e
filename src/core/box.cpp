// drawBox: corners, edges and a blank inside, positions rounded half to even as they are used.
#include "core/box.h"

#include <string>

#include "text/text.h"
#include "platform/console.h"

namespace quorl {

namespace {
// Draws frames and centred text through the console, a row at a time: move, write, end the row. A
// box goes from its upper edge down to its lower one, so the last ended row is the lower edge.
constexpr char TopLeft = static_cast<char>(201), TopRight = static_cast<char>(187);
constexpr char BottomLeft = static_cast<char>(200), BottomRight = static_cast<char>(188);
constexpr char Horizontal = static_cast<char>(205), Vertical = static_cast<char>(186);

// A count that rounds to zero or less gives no characters; cast to size_t, a negative one would
// become huge.
std::string repeat(char c, double count) {
    const int n = roundToInt(count);
    return n > 0 ? std::string(static_cast<std::size_t>(n), c) : std::string();
}

// The line's last character lands on the closing corner's column, so that corner must be written
// last: left 27 and width 20 fill 28 to 47, then the corner replaces 47.
void edge(Console& con, double row, double left, double width, char first, char last) {
    con.moveTo(roundToInt(row), roundToInt(left));
    con.write(std::string(1, first));
    con.moveTo(roundToInt(row), roundToInt(left + 1));
    con.write(repeat(Horizontal, width));
    con.moveTo(roundToInt(row), roundToInt(left + width));
    con.write(std::string(1, last));
    con.endRow();
}
} // namespace

void drawBox(Console& con, double top, double left, double width, double height) {
    edge(con, top, left, width, TopLeft, TopRight);
    for (int i = 1; i <= height; ++i) {
        con.moveTo(roundToInt(top + i), roundToInt(left));
        con.write(Vertical + repeat(' ', width - 1) + Vertical);
        con.endRow();
    }
    edge(con, top + height + 1, left, width, BottomLeft, BottomRight);
}

void writeCentred(Console& con, int row, const std::string& text) {
    con.moveTo(row, centredColumn(text));
    con.write(text);
    con.endRow();
}

} // namespace quorl
