// The screen pictures of the README: the default lock screen's SVG holds the title, the frame's
// box characters where the console has them, and only the configured colours; the alarm blinks.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "screen_svg.h"

namespace quorl::docs {
namespace {

std::set<std::string> fills(const std::string& svg) {
    std::set<std::string> found;
    const std::regex fill("fill=\"(#[0-9a-f]{6})\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill); it != std::sregex_iterator();
         ++it)
        found.insert((*it)[1]);
    return found;
}

// The use of a line character's shape in the cell at (row, col), in the given colour.
std::string placed(int code, int row, int col, const std::string& colour) {
    return "<use href=\"#cp437-" + std::to_string(code) + "\" x=\"" +
           std::to_string((col - 1) * 10) + "\" y=\"" + std::to_string((row - 1) * 20) +
           "\" fill=\"" + colour + "\"";
}

int count(const std::string& svg, const std::string& part) {
    int n = 0;
    for (auto at = svg.find(part); at != std::string::npos; at = svg.find(part, at + 1)) ++n;
    return n;
}

TEST(ScreenPictures, PaletteIsTheVgaOne) {
    const struct { int colour; const char* rgb; } cases[] = {
        {0, "#000000"}, {1, "#0000aa"}, {4, "#aa0000"}, {6, "#aa5500"},
        {7, "#aaaaaa"}, {8, "#555555"}, {14, "#ffff55"}, {15, "#ffffff"},
    };
    for (const auto& c : cases) EXPECT_EQ(vgaColour(c.colour), c.rgb) << c.colour;
}

TEST(ScreenPictures, DefaultLockScreenHasTitleFramesAndColours) {
    const std::string svg = consoleSvg(renderShot(Shot::Lock), "lock");
    const std::string blue = "#0000aa", grey = "#aaaaaa";
    EXPECT_NE(svg.find(">Quorl Ver-5</text>"), std::string::npos);
    EXPECT_NE(svg.find(">05-03-2026</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Timer Off</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Unlock: press q and then press w</text>"), std::string::npos);
    // The outer frame's corners and edges, the junctions with the title box.
    for (const std::string& part :
         {placed(201, 1, 1, blue), placed(187, 1, 79, blue), placed(200, 23, 1, blue),
          placed(188, 23, 79, blue), placed(205, 1, 2, blue), placed(186, 12, 1, blue),
          placed(203, 1, 33, blue), placed(203, 1, 47, blue)})
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    // Every double line character the screen needs has its shape defined once.
    for (int code : {186, 187, 188, 200, 201, 203, 205})
        EXPECT_EQ(count(svg, "<g id=\"cp437-" + std::to_string(code) + "\">"), 1) << code;
    // Blue on light grey with a light grey border, nothing else and nothing blinking.
    EXPECT_EQ(fills(svg), (std::set<std::string>{blue, grey}));
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"840\" height=\"540\" fill=\"#aaaaaa\"/>"),
              std::string::npos);
    EXPECT_EQ(svg.find("class=\"b\""), std::string::npos);
}

TEST(ScreenPictures, AlarmBlinksYellowOnBlack) {
    const std::string svg = consoleSvg(renderShot(Shot::Alarm), "alarm");
    EXPECT_EQ(fills(svg), (std::set<std::string>{"#000000", "#ffff55"}));
    for (const char* text : {">ACCESS DENIED</text>", ">IMPROPER USER</text>",
                             ">COMPUTER LOCK ON</text>", ">SAFETY ON</text>"})
        EXPECT_NE(svg.find(std::string(" fill=\"#ffff55\" class=\"b\"") + text), std::string::npos)
            << text;
    // Every glyph placed blinks: as many uses as blinking uses.
    EXPECT_GT(count(svg, "<use "), 0);
    EXPECT_EQ(count(svg, "<use "), count(svg, "fill=\"#ffff55\" class=\"b\"/>"));
}

TEST(ScreenPictures, MenuShowsTheChartAndTheCursorAtThePrompt) {
    const Console con = renderShot(Shot::Menu);
    ASSERT_TRUE(con.cursorVisible());
    const std::string svg = consoleSvg(con, "menu");
    EXPECT_NE(svg.find(">Hi... What do you want to Change</text>"), std::string::npos);
    EXPECT_NE(svg.find("Enter a number and Press Return ?"), std::string::npos);
    // Colour 14's chart row: dark shade blocks in yellow at columns 7..13 of row 17.
    EXPECT_NE(svg.find("<use href=\"#cp437-178\" x=\"60\" y=\"320\" fill=\"#ffff55\"/>"),
              std::string::npos);
    EXPECT_NE(svg.find("<g id=\"cp437-178\"><rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" "
                       "fill-opacity=\"0.75\"/></g>"),
              std::string::npos);
    // The underline cursor just after "? " on row 22.
    const std::string cursor = "<rect x=\"" + std::to_string((con.col() - 1) * 10) + "\" y=\"436\"";
    EXPECT_NE(svg.find(cursor), std::string::npos) << cursor;
    EXPECT_EQ(con.row(), 22);
    EXPECT_EQ(con.col(), 39);
}

TEST(ScreenPictures, MarkupCharactersInTextAreEscaped) {
    Console con;
    con.setColours(15, 1, 1);
    con.clear();
    con.moveTo(5, 10);
    con.write("a<b & c>d");
    const std::string svg = consoleSvg(con, "escapes");
    EXPECT_NE(svg.find(">a&lt;b &amp; c&gt;d</text>"), std::string::npos);
}

} // namespace
} // namespace quorl::docs
