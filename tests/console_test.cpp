// The console's writing rules and the double-line box.
#include <gtest/gtest.h>

#include "core/box.h"
#include "harness.h"
#include "platform/console.h"
#include "platform/error.h"

namespace quorl {
namespace {

using test::rowUtf8;

TEST(Console, RefusesColoursAndPositionsOutsideTheirRanges) {
    Console con;
    // The rows take the ends of each range and the first value outside: foreground 0 to 31,
    // background and border 0 to 15.
    const struct { int fg, bg, border; bool ok; } colours[] = {
        {0, 0, 0, true}, {31, 15, 15, true}, {32, 0, 0, false}, {-1, 0, 0, false},
        {0, 16, 0, false}, {0, -1, 0, false}, {0, 0, 16, false}, {17, 12, 12, true},
    };
    for (const auto& c : colours) {
        if (c.ok) EXPECT_NO_THROW(con.setColours(c.fg, c.bg, c.border));
        else EXPECT_THROW(con.setColours(c.fg, c.bg, c.border), ProgramError);
    }
    // The range is checked on the value as given, before it is reduced. 12 is accepted and kept as
    // 12 - 8 = 4, while 16 is refused above although its low three bits are 0.
    con.setColours(17, 12, 12);
    EXPECT_EQ(con.foreground(), 17);
    EXPECT_EQ(con.background(), 4);  // 8..15 kept as their low three bits
    EXPECT_THROW(con.setForeground(32), ProgramError);
    // Positions count from 1, up to row 25 and column 80. Column 81 is refused here even though
    // col() can report it after a write that fills a row.
    for (auto [r, c] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}})
        EXPECT_THROW(con.moveTo(r, c), ProgramError);
    EXPECT_NO_THROW(con.moveTo(25, 80));
}

TEST(Console, ClearFillsWithBlanksInTheCurrentColours) {
    Console con;
    con.setColours(1, 7, 7);
    // Starts away from the corner so that the return to row 1, column 1 can be seen.
    con.moveTo(5, 5);
    con.clear();
    EXPECT_EQ(con.row(), 1);
    EXPECT_EQ(con.col(), 1);
    test::expectColours(con, 1, 7);
}

TEST(Console, TextThatDoesNotFitMovesToTheNextRow) {
    Console con;
    // From column 75 there are six columns left, 75 to 80. A text that fits in one row but not in
    // the rest of this one moves down whole, leaving the rest of this row blank.
    con.moveTo(3, 75);
    con.write("abcdefgh");  // 8 characters, 6 columns left
    EXPECT_EQ(con.rowText(3), std::string(80, ' '));
    EXPECT_EQ(con.rowText(4).substr(0, 8), "abcdefgh");
    EXPECT_EQ(con.col(), 9);

    con.moveTo(6, 75);
    con.write("abcdef");  // exactly fits, cursor is past the row
    EXPECT_EQ(con.rowText(6).substr(74), "abcdef");
    // Column 81 means that the row is full but not yet left. The step down is put off until the
    // next write or endRow, and each of them must take it only once.
    EXPECT_EQ(con.col(), 81);
    con.write("g");  // the next write goes to the next row
    EXPECT_EQ(con.rowText(7)[0], 'g');
    con.moveTo(8, 80);
    con.write("z");
    con.endRow();  // one row down, not two
    EXPECT_EQ(con.row(), 9);
}

TEST(Console, LongerTextsContinueOverRows) {
    Console con;
    con.moveTo(2, 29);
    const std::string text(100, 'x');
    con.write(text);
    // A text longer than a whole row is not moved down first; it starts where the cursor is.
    // Columns 29 to 80 take 52 of the 100 characters and the next row takes the other 48.
    EXPECT_EQ(con.rowText(2), std::string(28, ' ') + std::string(52, 'x'));
    EXPECT_EQ(con.rowText(3), std::string(48, 'x') + std::string(32, ' '));
}

TEST(Console, BottomRowScrollsOnEndRowAndOnWrap) {
    Console con;
    con.moveTo(1, 1);
    con.write("top");
    con.moveTo(25, 1);
    con.write("bottom");
    con.endRow();
    EXPECT_EQ(con.rowText(24).substr(0, 6), "bottom");
    EXPECT_EQ(con.rowText(25), std::string(80, ' '));
    EXPECT_EQ(con.rowText(1), std::string(80, ' '));  // "top" scrolled away
    EXPECT_EQ(con.row(), 25);
    con.moveTo(25, 78);
    // Seven characters do not fit in the three columns left, so the wrap scrolls the screen a
    // second time. That lifts "bottom" from row 24 to row 23, and the text lands on row 25 again.
    con.write("wrapped");
    EXPECT_EQ(con.rowText(25).substr(0, 7), "wrapped");
    EXPECT_EQ(con.rowText(23).substr(0, 6), "bottom");
}

TEST(Console, PrintZones) {
    // Zones start at columns 1, 15, 29, 43 and 57. The move goes to the next start strictly after
    // the cursor, so 14 gives 15 but 15 gives 29; from 57 onwards it goes to column 1 of the next
    // row.
    const struct { int from, to, row; } cases[] = {
        {1, 15, 3}, {14, 15, 3}, {15, 29, 3}, {27, 29, 3}, {29, 43, 3}, {43, 57, 3},
        {56, 57, 3}, {57, 1, 4}, {70, 1, 4}, {81, 1, 4},
    };
    for (const auto& c : cases) {
        Console con;
        // moveTo refuses column 81, so that case goes to column 80 and writes one character to get
        // there.
        con.moveTo(3, std::min(c.from, 80));
        if (c.from == 81) con.write(std::string(1, 'x'));
        con.nextZone();
        EXPECT_EQ(con.col(), c.to) << c.from;
        EXPECT_EQ(con.row(), c.row) << c.from;
    }
}

TEST(DrawBox, TheLockScreenFrame) {
    Console con;
    // The arguments are top, left, width and height. The right side stands at left + width = 79,
    // with 77 columns between the sides, and the bottom edge at top + height + 1 = 23. The cursor
    // ends at the start of the row below.
    drawBox(con, 1, 1, 78, 21);
    EXPECT_EQ(rowUtf8(con, 1), "╔" + [] { std::string s; for (int i = 0; i < 77; ++i) s += "═"; return s; }() + "╗ ");
    for (int r = 2; r <= 22; ++r) EXPECT_EQ(rowUtf8(con, r), "║" + std::string(77, ' ') + "║ ");
    EXPECT_EQ(rowUtf8(con, 23).substr(0, 3), "╚");
    EXPECT_EQ(con.at(23, 79).ch, 188);
    EXPECT_EQ(con.row(), 24);
    EXPECT_EQ(con.col(), 1);
}

TEST(DrawBox, ClearsInsideKeepsOutsideAndIsIdempotent) {
    Console con;
    for (int r = 16; r <= 20; ++r) {
        con.moveTo(r, 1);
        con.write(std::string(80, '#'));
    }
    drawBox(con, 17, 20, 40, 1);
    EXPECT_EQ(con.rowText(18), std::string(19, '#') + "\xBA" + std::string(39, ' ') + "\xBA" +
                                   std::string(20, '#'));
    EXPECT_EQ(con.rowText(16), std::string(80, '#'));
    // The second box is drawn on a copy, so the first result stays available for comparison.
    Console again = con;
    drawBox(again, 17, 20, 40, 1);
    EXPECT_EQ(test::screenRows(again), test::screenRows(con));
}

TEST(DrawBox, HeightZeroAndRealPositions) {
    Console con;
    // With height 0 the top and bottom edges lie on neighbouring rows. Width 5 puts the corners at
    // columns 10 and 15, with four edge characters between them.
    drawBox(con, 3, 10, 5, 0);
    EXPECT_EQ(con.rowText(3).substr(9, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(con.rowText(4).substr(9, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
    // Left 1.5: the corner goes to column 2 and the edge, at round(2.5) = 2, overwrites it.
    Console real;
    drawBox(real, 2, 1.5, 20, 1);
    EXPECT_EQ(real.at(2, 2).ch, 205);
    // The right corner belongs at 1.5 + 20 = 21.5, which rounds to 22. Halves go to the even
    // number, which is why 1.5 and 2.5 both give 2.
    EXPECT_EQ(real.at(2, 22).ch, 187);
    EXPECT_EQ(real.at(3, 2).ch, 186);
}

} // namespace
} // namespace quorl
