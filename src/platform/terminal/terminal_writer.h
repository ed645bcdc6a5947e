// Renders the 80x25 console onto a terminal of any size as ECMA-48 bytes, sending only what
// changed since the last frame; work and memory are bounded by the console, not the terminal.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/colours.h"
#include "platform/console.h"

namespace quorl {

// Where console cell (1, 1) lands on a terminal of this size, as offsets from its top left
// corner: the console is centred, and shown from the top left where the terminal is smaller.
struct Placement {
    int left = 0;
    int top = 0;
};
Placement placementFor(int cols, int rows);

// The terminal cells the console covers, as inclusive terminal coordinates; empty (first > last)
// when none is visible. At most 80x25 whatever the terminal's size.
struct Visible {
    int firstX = 1, lastX = 0;
    int firstY = 1, lastY = 0;
};
Visible visibleFor(int cols, int rows);

class TerminalWriter {
public:
    explicit TerminalWriter(ColourStyle style = ColourStyle::Aixterm) : style_(style) {}

    // The bytes that bring a terminal of cols x rows up to date with the console: a full frame
    // the first time, after invalidate() and when the size or the border colour changes; only
    // changed cells after. A full frame clears the screen and the scrollback in the border
    // colour, so the cells around the console cost a few bytes however large the terminal is.
    std::string update(const Console& console, int cols, int rows);
    // The terminal's contents are unknown (resized, or disturbed): repaint everything next time.
    void invalidate();
    // Bytes that hand the terminal back once the last frame is on it: attributes reset, cursor
    // where the console's was (or at the start of the next row when the program drew on that
    // row, so a shell prompt never overwrites it), autowrap and cursor on again, and xterm's
    // modifyOtherKeys at the terminal's own setting.
    static std::string exitSequence(const Console& console, int cols, int rows);

private:
    // What one terminal cell shows. A blank's foreground cannot be seen, so it is kept as 0.
    struct Shown {
        std::uint8_t ch = 32;
        std::uint8_t fg = 0;
        std::uint8_t bg = 0;
        bool known = false;
        // One comparison of the four bytes, which the compiler keeps inline in the row loop.
        bool operator==(const Shown& other) const {
            return std::bit_cast<std::uint32_t>(*this) == std::bit_cast<std::uint32_t>(other);
        }
        bool blank() const { return ch == 32; }
    };
    struct Pen {
        int fg = 7;
        int bg = 0;
    };

    void startFrame(const Console& console, int cols, int rows, std::string& out);
    void paintRow(const Console& console, int y, std::string& out);
    bool bridge(int y, int to, std::string& out);
    void moveTo(int x, int y, std::string& out);
    void putGlyph(const Shown& cell, int x, std::string& out);
    int eraseRun(int x, std::string& out);
    void usePen(const Shown& cell, std::string& out);
    void placeCursor(const Console& console, std::string& out);
    // The shadow holds the console's cells only, indexed by terminal coordinates inside visible_.
    Shown& shown(int x, int y) {
        return shown_[(y - visible_.firstY) * Console::Cols + (x - visible_.firstX)];
    }

    ColourStyle style_;
    int cols_ = 0, rows_ = 0;
    int border_ = -1;
    Placement at_;
    Visible visible_;
    std::vector<Shown> shown_;  // empty: the terminal's contents are unknown
    std::vector<Shown> want_;   // the row being painted, indexed like a shadow row
    std::optional<Pen> pen_;
    std::optional<int> curX_, curY_;  // the terminal's cursor, when known
    std::optional<bool> cursorOn_;
};

} // namespace quorl
