// Line reading on the in-memory console: echo, editing keys, the length limit, wrapping over
// rows, erasing after the bottom row scrolled, and the cursor shown only while typing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/editor/line_input.h"
#include "support/memory_platform.h"

namespace quorl {
namespace {

// Keys that carry a character are built from character codes, the arrows from scan codes. Left
// erases like Backspace in these tests: a, b, Left, x reads as "ax".
const Key Enter = characterKey(code::Enter);
const Key Backspace = characterKey(code::Backspace);
const Key Esc = characterKey(code::Esc);
const Key Left = extendedKey(scan::Left);

// Notes whether the console showed its cursor each time a key was asked for.
class WatchingKeyboard : public Keyboard {
public:
    // Holds references only, so the wrapped keyboard and the console must outlive this object.
    WatchingKeyboard(Keyboard& inner, const Console& console) : inner_(inner), con_(console) {}
    // The cursor state is noted before the call is passed on, so it is the state the reader had
    // set when it asked.
    Key presentAndPoll() override {
        seen.push_back(con_.cursorVisible());
        return inner_.presentAndPoll();
    }
    // Waits are forwarded but not noted, so `seen` grows by one per poll, not per wait.
    bool waitForKey(double deadline) override { return inner_.waitForKey(deadline); }
    std::vector<bool> seen;

private:
    Keyboard& inner_;
    const Console& con_;
};

class LineInput : public ::testing::Test {
protected:
    // Queues keys behind those already typed. The line's keys, Enter included, must be queued
    // before read(), which returns only once the line is finished.
    void keys(const std::vector<Key>& ks) {
        for (const Key& k : ks) m.keyboard.type(k);
    }
    std::string read(std::string_view prompt = "Name ") {
        return readLine(m.console, m.keyboard, prompt);
    }
    // Columns count from 1 and both ends are included: cells(22, 8, 80) takes 73 characters from
    // offset 7.
    std::string cells(int row, int from, int to) const {
        return m.console.rowText(row).substr(from - 1, to - from + 1);
    }
    MemoryPlatform m;
};

TEST_F(LineInput, EchoesAfterPromptAndQuestionMarkThenEndsTheRow) {
    m.console.moveTo(22, 5);
    m.keyboard.typeText("Hello, world ");
    m.keyboard.type(Enter);
    EXPECT_EQ(read("Enter a number "), "Hello, world ");
    // Columns 5 to 38 hold 34 cells: 15 of prompt, 2 of "? ", the 13 typed and 4 that stayed
    // blank.
    EXPECT_EQ(cells(22, 5, 38), "Enter a number ? Hello, world     ");
    EXPECT_EQ(m.console.row(), 23);
    EXPECT_EQ(m.console.col(), 1);
}

TEST_F(LineInput, EditingKeys) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"backspace", {Key("a"), Key("b"), Key("c"), Backspace}, "ab"},
        {"left", {Key("a"), Key("b"), Left, Key("x")}, "ax"},
        {"erase past start", {Key("a"), Backspace, Backspace, Left, Key("b")}, "b"},
        {"esc", {Key("a"), Key("b"), Esc, Key("c")}, "c"},
        {"control and extended ignored",
         {Key("a"), characterKey(code::Tab), characterKey(1), extendedKey(scan::F1),
          extendedKey(scan::Up), extendedKey(scan::Right), extendedKey(scan::Del), Key("b")},
         "ab"},
        {"code page 437 kept", {characterKey(130), characterKey(219), Key(" ")}, "\x82\xdb "},
        {"enter alone", {}, ""},
    };
    // A fresh platform for each case, so no leftover key or screen cell reaches the next one.
    for (const Case& c : cases) {
        MemoryPlatform p;
        for (const Key& k : c.keys) p.keyboard.type(k);
        p.keyboard.type(Enter);
        p.console.moveTo(10, 1);
        EXPECT_EQ(readLine(p.console, p.keyboard, "P "), c.line) << c.name;
        // What stands on the screen is exactly the line: erased cells are blank again.
        std::string shown = p.console.rowText(10).substr(4);
        // Rows are padded with blanks, so a typed trailing blank cannot be told from padding and
        // both sides are trimmed. For an empty line npos + 1 wraps to 0 and the whole string goes.
        shown.erase(shown.find_last_not_of(' ') + 1);
        std::string expected = c.line;
        expected.erase(expected.find_last_not_of(' ') + 1);
        EXPECT_EQ(shown, expected) << c.name;
        EXPECT_EQ(p.keyboard.pending(), 0u) << c.name;
    }
}

TEST_F(LineInput, EchoAndErasureUseTheCurrentColours) {
    m.console.setColours(14, 1, 1);
    m.console.moveTo(5, 1);
    keys({Key("a"), Key("b"), Backspace, Enter});
    read("P ");
    // "P ? " fills columns 1 to 4, so the a stands at column 5 and the erased b at column 6.
    EXPECT_EQ(m.console.at(5, 5), (Cell{'a', 14, 1}));
    EXPECT_EQ(m.console.at(5, 6), (Cell{' ', 14, 1}));
}

// The y and z past the limit are dropped, not held back: Backspace therefore removes the 255th x,
// and w takes its place.
TEST_F(LineInput, KeepsAtMost255Characters) {
    m.console.moveTo(1, 1);
    m.keyboard.typeText(std::string(255, 'x') + "yz");
    keys({Backspace, Key("w"), Enter});
    const std::string line = read("");
    EXPECT_EQ(line, std::string(254, 'x') + "w");
    EXPECT_EQ(m.console.at(4, 17).ch, 'w');  // "? " and 255 characters end at row 4, column 17
    EXPECT_EQ(m.console.at(4, 18).ch, ' ');
}

TEST_F(LineInput, LongLineContinuesOverRowsAndErasesBackAcrossTheBoundary) {
    m.console.moveTo(22, 1);
    // "Name ? " takes columns 1..7, so 73 characters fill row 22 and the 74th starts row 23.
    m.keyboard.typeText(std::string(73, 'a') + "b");
    // The two erasures take the b at row 23, column 1, then the a at row 22, column 80. X refills
    // that last cell and Y goes to the next row.
    keys({Backspace, Backspace, Key("X"), Key("Y"), Enter});
    EXPECT_EQ(read(), std::string(72, 'a') + "XY");
    EXPECT_EQ(cells(22, 8, 80), std::string(72, 'a') + "X");
    EXPECT_EQ(cells(23, 1, 3), "Y  ");
    EXPECT_EQ(m.console.row(), 24);
    EXPECT_EQ(m.console.col(), 1);
}

TEST_F(LineInput, ErasesTheRightCellsAfterTheBottomRowScrolled) {
    m.console.moveTo(25, 1);
    // "P ? " takes columns 1..4; 76 characters fill the bottom row and the 77th scrolls it up.
    m.keyboard.typeText(std::string(76, 'a') + "bc");
    // After the scroll the prompt stands on row 24. The erasures take c and b from row 25 and the
    // last a from row 24, Z refills column 80, and Esc clears the line back to column 5, where q
    // lands.
    keys({Backspace, Backspace, Backspace, Key("Z"), Esc});
    keys({Key("q"), Enter});
    EXPECT_EQ(read("P "), "q");
    EXPECT_EQ(cells(24, 1, 6), "P ? q ");
    EXPECT_EQ(cells(24, 7, 80), std::string(74, ' '));
    EXPECT_EQ(cells(25, 1, 80), std::string(80, ' '));
    EXPECT_EQ(m.console.row(), 25);
    EXPECT_EQ(m.console.col(), 1);
}

TEST_F(LineInput, ErasingBackOverTheScrolledRowRefillsItsLastCell) {
    m.console.moveTo(25, 1);
    m.keyboard.typeText(std::string(76, 'a') + "b");
    keys({Backspace, Backspace, Key("Z"), Enter});
    EXPECT_EQ(read("P "), std::string(75, 'a') + "Z");
    EXPECT_EQ(cells(24, 1, 4), "P ? ");
    EXPECT_EQ(cells(24, 80, 80), "Z");
    EXPECT_EQ(cells(25, 1, 80), std::string(80, ' '));
    // The line ends exactly at column 80 of row 24, and Enter moves down just one row: another
    // scroll would have carried the prompt up to row 23.
    EXPECT_EQ(m.console.row(), 25);
    EXPECT_EQ(m.console.col(), 1);
}

TEST_F(LineInput, CursorVisibleOnlyWhileTheLineIsTyped) {
    WatchingKeyboard watching(m.keyboard, m.console);
    keys({Key("a"), Enter});
    EXPECT_FALSE(m.console.cursorVisible());
    readLine(m.console, watching, "P ");
    // Without this check an empty record would let the loop below pass with nothing tested.
    ASSERT_FALSE(watching.seen.empty());
    for (bool shown : watching.seen) EXPECT_TRUE(shown);
    EXPECT_FALSE(m.console.cursorVisible());
}

TEST_F(LineInput, WaitsForKeysWithoutSpinning) {
    m.keyboard.typeText("ok", 5.0);
    m.keyboard.type(Enter, 9.0);
    EXPECT_EQ(read(), "ok");
    // The clock stops at the moment Enter was due, so the reader slept up to each key and no
    // longer. Three keys within six polls leaves no room for a loop that keeps asking between 5
    // and 9 seconds.
    EXPECT_DOUBLE_EQ(m.clock.monotonic(), 9.0);
    EXPECT_LE(m.keyboard.polls, 6);
}

} // namespace
} // namespace quorl
