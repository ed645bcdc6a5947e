// The console-to-terminal renderer: a shadow of what the terminal shows, and the cheapest bytes
// that turn it into what the console holds.
#include "platform/terminal/terminal_writer.h"

#include <algorithm>
#include <charconv>

#include "platform/terminal/code_page.h"

namespace quorl {

namespace {

// Below this many blanks, spaces cost no more than an erase and the cursor move after it.
constexpr int ShortestErase = 6;
// Unchanged cells rewritten rather than jumped over, at most.
constexpr int LongestBridge = 8;
// Room for a whole frame (under 2 kB for the lock screen), so it is built without growing.
constexpr std::size_t FrameReserve = 4096;

// Sequences are appended where they go: a whole frame has a few hundred of them, and a string
// of its own for each was a fifth of the work of drawing it.
void appendNumber(std::string& out, int n) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

void appendCsi(std::string& out, int n, char final) {
    out += "\x1b[";
    appendNumber(out, n);
    out += final;
}

void appendCup(std::string& out, int x, int y) {
    if (x == 1) return appendCsi(out, y, 'H');
    out += "\x1b[";
    appendNumber(out, y);
    out += ';';
    appendNumber(out, x);
    out += 'H';
}

// CUF by n: a bare ESC [ C moves one column.
void appendForward(std::string& out, int n) {
    if (n == 1)
        out += "\x1b[C";
    else
        appendCsi(out, n, 'C');
}

bool rowHasText(const Console& console, int row) {
    for (int c = 1; c <= Console::Cols; ++c) {
        const auto ch = console.at(row, c).ch;
        if (ch != 0 && ch != 32) return true;
    }
    return false;
}

// The console cell the terminal's cursor shows. Column 81 means the next write starts the next
// row; on the bottom row that would scroll, so the cursor waits in the last column.
std::pair<int, int> cursorCell(const Console& console) {
    if (console.col() <= Console::Cols) return {console.row(), console.col()};
    if (console.row() < Console::Rows) return {console.row() + 1, 1};
    return {Console::Rows, Console::Cols};
}

} // namespace

// Centred where the terminal is larger; where it is smaller, from the top left, so 80x24 loses
// only row 25, which the lock screen leaves blank.
Placement placementFor(int cols, int rows) {
    return {std::max(0, (cols - Console::Cols) / 2), std::max(0, (rows - Console::Rows) / 2)};
}

Visible visibleFor(int cols, int rows) {
    const Placement at = placementFor(cols, rows);
    return {at.left + 1, std::min(at.left + Console::Cols, cols), at.top + 1,
            std::min(at.top + Console::Rows, rows)};
}

void TerminalWriter::invalidate() { shown_.clear(); }

std::string TerminalWriter::update(const Console& console, int cols, int rows) {
    std::string out;
    if (cols != cols_ || rows != rows_ || console.border() != border_) invalidate();
    if (shown_.empty()) startFrame(console, cols, rows, out);
    for (int y = visible_.firstY; y <= visible_.lastY; ++y) paintRow(console, y, out);
    placeCursor(console, out);
    return out;
}

// Clears the whole terminal in the border colour: with background colour erase (every terminal
// this runs on) ED fills with the current background, so the cells around the console need no
// bytes of their own. ED 3 follows ED 2 because some terminals (tmux among them) push the
// cleared screen into the scrollback, and a resize may have rewrapped rows into it.
void TerminalWriter::startFrame(const Console& console, int cols, int rows, std::string& out) {
    cols_ = cols;
    rows_ = rows;
    border_ = console.border();
    at_ = placementFor(cols, rows);
    visible_ = visibleFor(cols, rows);
    const Shown cleared{32, 0, static_cast<std::uint8_t>(border_ & 7), true};
    shown_.assign(static_cast<std::size_t>(Console::Cols * Console::Rows), cleared);
    want_.assign(static_cast<std::size_t>(Console::Cols), Shown{});
    pen_.reset();
    curX_.reset();
    curY_.reset();
    cursorOn_.reset();
    out.reserve(FrameReserve);
    // Autowrap off, so writing the last column never scrolls the terminal.
    out += "\x1b[?7l";
    usePen(cleared, out);
    out += "\x1b[2J\x1b[3J";
}

void TerminalWriter::paintRow(const Console& console, int y, std::string& out) {
    const int first = visible_.firstX, count = visible_.lastX - first + 1;
    // The row's visible cells lie side by side, in the console and in the shadow.
    const Cell* cells = &console.at(y - at_.top, first - at_.left);
    const Shown* shownRow = &shown(first, y);
    Shown* want = want_.data();
    // What each cell of the row should show; a blank's foreground cannot be seen.
    for (int i = 0; i < count; ++i) {
        const Cell& cell = cells[i];
        const auto bg = static_cast<std::uint8_t>(cell.bg & 7);
        want[i] = cell.ch == 0 || cell.ch == 32 ? Shown{32, 0, bg, true}
                                                : Shown{cell.ch, cell.fg, bg, true};
    }
    for (int i = 0; i < count; ++i) {
        if (shownRow[i] == want[i]) continue;
        const int x = first + i;
        if (!bridge(y, x, out)) moveTo(x, y, out);
        if (want[i].blank()) {
            if (const int n = eraseRun(x, out); n > 0) {
                i += n - 1;
                continue;
            }
        }
        putGlyph(want[i], x, out);
    }
}

// Reaches column `to` by rewriting the unchanged cells before it, when that is shorter than a
// cursor move.
bool TerminalWriter::bridge(int y, int to, std::string& out) {
    if (curY_ != y || !curX_ || *curX_ < visible_.firstX || *curX_ > to ||
        to - *curX_ > LongestBridge)
        return false;
    if (*curX_ == to) return true;  // already there: the common case, one glyph after another
    // The cells are written on trial and taken back when the move is shorter.
    const auto savedPen = pen_;
    const std::size_t start = out.size();
    for (int x = *curX_; x < to; ++x) {
        const Shown& cell = want_[x - visible_.firstX];
        usePen(cell, out);
        appendUtf8(out, cell.ch);
    }
    std::string move;  // a few bytes: no allocation
    appendForward(move, to - *curX_);
    if (out.size() - start < move.size()) {
        curX_ = to;
        return true;
    }
    out.resize(start);
    pen_ = savedPen;
    return false;
}

void TerminalWriter::moveTo(int x, int y, std::string& out) {
    if (curY_ == y && curX_ == x) return;
    if (curY_ == y && curX_ && *curX_ < x)
        appendForward(out, x - *curX_);
    else
        appendCup(out, x, y);
    curX_ = x;
    curY_ = y;
}

void TerminalWriter::putGlyph(const Shown& cell, int x, std::string& out) {
    usePen(cell, out);
    appendUtf8(out, cell.ch);
    shown(x, *curY_) = cell;
    // With autowrap off the cursor stays on the last column; not every terminal agrees where.
    if (x < cols_)
        curX_ = x + 1;
    else
        curX_.reset();
}

// Blanks the run of same-coloured blanks starting at x with one erase (ECH), which fills with
// the current background on every terminal with background colour erase. Gives the cells done,
// or 0 when the run is too short to be worth it.
int TerminalWriter::eraseRun(int x, std::string& out) {
    const Shown& blank = want_[x - visible_.firstX];
    int n = 0;
    while (x + n <= visible_.lastX && want_[x + n - visible_.firstX] == blank) ++n;
    if (n < ShortestErase) return 0;
    usePen(blank, out);
    appendCsi(out, n, 'X');
    for (int i = 0; i < n; ++i) shown(x + i, *curY_) = blank;
    return n;
}

void TerminalWriter::usePen(const Shown& cell, std::string& out) {
    Pen next{cell.fg, cell.bg};
    if (cell.blank()) {
        if (pen_ && pen_->bg == cell.bg) return;
        next.fg = pen_ ? pen_->fg : 7;
    } else if (pen_ && pen_->fg == cell.fg && pen_->bg == cell.bg) {
        return;
    }
    out += "\x1b[";
    out += sgrParameters(next.fg, next.bg, style_);
    out += 'm';
    pen_ = next;
}

void TerminalWriter::placeCursor(const Console& console, std::string& out) {
    const auto [r, c] = cursorCell(console);
    const int x = at_.left + c, y = at_.top + r;
    const bool on = console.cursorVisible() && x >= 1 && x <= cols_ && y >= 1 && y <= rows_;
    if (on) {
        if (curX_ != x || curY_ != y) {
            appendCup(out, x, y);
            curX_ = x;
            curY_ = y;
        }
        if (cursorOn_ != true) out += "\x1b[?25h";
    } else {
        if (cursorOn_ != false) out += "\x1b[?25l";
        // Parked at the top left: a terminal that shrinks drops rows below its cursor but pushes
        // those above it into the scrollback (tmux does).
        if (curX_ != 1 || curY_ != 1) {
            out += "\x1b[H";
            curX_ = 1;
            curY_ = 1;
        }
    }
    cursorOn_ = on;
}

std::string TerminalWriter::exitSequence(const Console& console, int cols, int rows) {
    const Placement at = placementFor(cols, rows);
    const int r = console.row(), c = console.col();
    // modifyOtherKeys back to the terminal's own setting (the takeover turned it off), before the
    // SGR reset that undoes it where a terminal reads it as underline.
    std::string out = "\x1b[>4m\x1b[0m";
    if (c > Console::Cols || rowHasText(console, r)) {
        const int y = at.top + r + 1;
        // Past the bottom: one line feed scrolls, now that the program is done with the screen.
        appendCup(out, 1, std::min(y, rows));
        if (y > rows) out += '\n';
    } else {
        appendCup(out, std::clamp(at.left + c, 1, std::max(cols, 1)),
                  std::clamp(at.top + r, 1, std::max(rows, 1)));
    }
    out += "\x1b[?7h\x1b[?25h";
    return out;
}

} // namespace quorl
