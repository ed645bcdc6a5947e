// The 80x25 text console: cells of code page 437 codes and colours, the cursor and the PC's
// rules for writing text, print zones, ending rows and scrolling.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorl {

struct Cell {
    std::uint8_t ch = 32;  // code page 437 code
    std::uint8_t fg = 7;   // 0..31; 16..31 is colour fg-16 blinking
    std::uint8_t bg = 0;   // 0..7
    bool operator==(const Cell&) const = default;
};

class Console {
public:
    static constexpr int Rows = 25;
    static constexpr int Cols = 80;

    // Blanks in the current colours everywhere, cursor to (1, 1).
    void clear();
    // Foreground 0..31, background 0..15 (8..15 kept as their low three bits), border 0..15.
    // Anything else is refused with the program-wide error, which names the colour and its range.
    void setColours(int fg, int bg, int border);
    static constexpr bool acceptsColours(int fg, int bg, int border) {
        return fg >= 0 && fg <= 31 && bg >= 0 && bg <= 15 && border >= 0 && border <= 15;
    }
    // Why these colours cannot be shown, naming the first that is out of range: the line a run
    // that fell back over them tells. Empty when all three are accepted.
    static std::string colourRefusal(int fg, int bg, int border);
    void setForeground(int fg);
    // Refused outside rows 1..25, columns 1..80.
    void moveTo(int row, int col);
    // A text that does not fit in the rest of the row and is at most 80 characters long is first
    // moved to column 1 of the next row; a longer one continues over the following rows.
    void write(std::string_view cp437);
    // Cursor to column 1 of the next row; on the bottom row the screen scrolls up one row.
    void endRow();
    // Blanks up to the next column 1 + 14k, or the end of the row when that column would be 71.
    void nextZone();

    const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
    // The 80 code page 437 codes of one row.
    std::string rowText(int row) const;
    int row() const { return row_; }
    // 1..80, or 81 when the last write filled the row and the move to the next is still due.
    int col() const { return col_; }
    int foreground() const { return fg_; }
    int background() const { return bg_; }
    int border() const { return border_; }

    // Whether the terminal shows its cursor: only while a line is being typed.
    bool cursorVisible() const { return cursorVisible_; }
    void setCursorVisible(bool on) {
        cursorVisible_ = on;
        ++revision_;
    }

    // Counts every change, so a terminal can tell in O(1) that nothing needs drawing.
    std::uint64_t revision() const { return revision_; }

private:
    static int index(int row, int col) { return (row - 1) * Cols + (col - 1); }
    void newRow();
    void put(std::uint8_t ch);

    std::array<Cell, Rows * Cols> cells_{};
    int row_ = 1;
    int col_ = 1;
    int fg_ = 7;
    int bg_ = 0;
    int border_ = 0;
    bool cursorVisible_ = false;
    std::uint64_t revision_ = 0;
};

} // namespace quorl
