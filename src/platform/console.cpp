// The console's writing rules, kept in one place so every screen wraps and scrolls alike.
#include "platform/console.h"

#include <algorithm>
#include <cstdio>

#include "platform/error.h"

namespace quorl {

void Console::clear() {
    // One row of blanks, then copies of it: cells of three bytes defeat the compiler's own fill.
    const Cell blank{32, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    std::fill_n(cells_.begin(), Cols, blank);
    for (int row = 2; row <= Rows; ++row)
        std::copy_n(cells_.begin(), Cols, cells_.begin() + index(row, 1));
    row_ = 1;
    col_ = 1;
    ++revision_;
}

[[gnu::cold]] std::string Console::colourRefusal(int fg, int bg, int border) {
    const char* which = fg < 0 || fg > 31 ? "foreground"
                        : bg < 0 || bg > 15 ? "background"
                        : border < 0 || border > 15 ? "border"
                                                    : nullptr;
    if (!which) return "";
    const int colour = which[0] == 'f' ? fg : which[0] == 'b' && which[1] == 'a' ? bg : border;
    // One formatted line: the string operators would leave several copies of their code here.
    char line[96];
    std::snprintf(line, sizeof line, "the %s colour %d cannot be shown (a %s is 0 to %d)", which,
                  colour, which, which[0] == 'f' ? 31 : 15);
    return line;
}

void Console::setColours(int fg, int bg, int border) {
    if (!acceptsColours(fg, bg, border)) throw ProgramError(colourRefusal(fg, bg, border));
    fg_ = fg;
    bg_ = bg & 7;
    border_ = border & 7;
    ++revision_;
}

void Console::setForeground(int fg) {
    if (fg < 0 || fg > 31) throw ProgramError(colourRefusal(fg, 0, 0));
    fg_ = fg;
}

void Console::moveTo(int row, int col) {
    if (row < 1 || row > Rows || col < 1 || col > Cols) throw ProgramError("cursor refused");
    row_ = row;
    col_ = col;
    ++revision_;
}

void Console::newRow() {
    ++revision_;
    col_ = 1;
    if (row_ < Rows) {
        ++row_;
        return;
    }
    for (int i = 0; i < (Rows - 1) * Cols; ++i) cells_[i] = cells_[i + Cols];
    for (int c = 1; c <= Cols; ++c)
        cells_[index(Rows, c)] = Cell{32, static_cast<std::uint8_t>(fg_),
                                      static_cast<std::uint8_t>(bg_)};
}

void Console::put(std::uint8_t ch) {
    if (col_ > Cols) newRow();
    ++revision_;
    cells_[index(row_, col_)] =
        Cell{ch, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    ++col_;
}

void Console::write(std::string_view text) {
    const int len = static_cast<int>(text.size());
    if (len <= Cols && col_ + len - 1 > Cols) newRow();
    if (len > 0 && col_ + len - 1 <= Cols) {
        // Within the row, as nearly every text is: one run of cells, without put's checks.
        const auto fg = static_cast<std::uint8_t>(fg_), bg = static_cast<std::uint8_t>(bg_);
        Cell* cell = &cells_[index(row_, col_)];
        for (char c : text) *cell++ = Cell{static_cast<std::uint8_t>(c), fg, bg};
        col_ += len;
        ++revision_;
        return;
    }
    for (char c : text) put(static_cast<std::uint8_t>(c));
}

void Console::endRow() { newRow(); }

void Console::nextZone() {
    int next = 1;
    while (next <= col_) next += 14;
    if (next >= 71) {
        endRow();
        return;
    }
    while (col_ < next) put(32);
}

std::string Console::rowText(int row) const {
    std::string s(Cols, ' ');
    for (int c = 1; c <= Cols; ++c) s[c - 1] = static_cast<char>(at(row, c).ch);
    return s;
}

} // namespace quorl
