// Line reading: each echoed character's cell is remembered so that erasing works across row
// boundaries and after the console has scrolled the line up from the bottom row.
#include "screens/editor/line_input.h"

#include <vector>

#include "platform/console.h"
#include "platform/key.h"
#include "platform/platform.h"

namespace quorl {

namespace {

struct Position {
    int row;
    int col;
};

class LineEditor {
public:
    explicit LineEditor(Console& console) : con_(console) {}

    void type(char ch) {
        if (text_.size() >= MaxLineLength) return;
        // The character lands on the next row when the last one filled this row; on the bottom
        // row that move scrolls the screen, which carries every echoed character up one row.
        if (con_.col() > Console::Cols) {
            if (con_.row() == Console::Rows)
                for (Position& p : cells_) --p.row;
            cells_.push_back({con_.row() == Console::Rows ? con_.row() : con_.row() + 1, 1});
        } else {
            cells_.push_back({con_.row(), con_.col()});
        }
        con_.write(std::string_view(&ch, 1));
        text_.push_back(ch);
    }

    // Blanks the last character's cell and leaves the cursor on it, where the next one goes.
    // A line of at most 255 characters spans at most five rows, so no echoed cell can have
    // scrolled off the top of the screen.
    void eraseLast() {
        if (text_.empty()) return;
        const Position p = cells_.back();
        con_.moveTo(p.row, p.col);
        con_.write(" ");
        con_.moveTo(p.row, p.col);
        cells_.pop_back();
        text_.pop_back();
    }

    void eraseAll() {
        while (!text_.empty()) eraseLast();
    }

    std::string take() { return std::move(text_); }

private:
    Console& con_;
    std::string text_;
    std::vector<Position> cells_;
};

bool isErase(const Key& key) {
    return key == characterKey(code::Backspace) || key == extendedKey(scan::Left);
}

} // namespace

std::string readLine(Console& console, Keyboard& keyboard, std::string_view prompt) {
    console.write(std::string(prompt) + "? ");
    console.setCursorVisible(true);
    LineEditor line(console);
    for (;;) {
        const Key key = waitKey(keyboard);
        if (key == characterKey(code::Enter)) break;
        if (isErase(key)) line.eraseLast();
        else if (key == characterKey(code::Esc)) line.eraseAll();
        else if (isAtOrAboveBlank(key)) line.type(key[0]);
    }
    console.setCursorVisible(false);
    console.endRow();
    return line.take();
}

} // namespace quorl
