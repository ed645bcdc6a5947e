// The settings menu: the whole screen with the chart's colours, where every kind of answer
// leads, and lines too long for the box.
#include <gtest/gtest.h>

#include "screens/editor/screens.h"
#include "editor_fixture.h"

namespace quorl {
namespace {

using test::EditorScreens;

// Runs the settings menu on the in-memory platform and checks both what it paints and which step
// it hands back. One test plays a whole run from the lock screen and compares the result with the
// rows below, then with the colour of each cell; the others call runStep on a Program with default
// settings. Answers have to be typed ahead, because the step reads them from the scripted keyboard
// while it runs. Program carries the settings and the chosen message line from step to step, so a
// menu choice is proved by running the edit step after it.
const std::vector<std::string> DefaultMenu = {
        "Hi... What do you want to Change",
        "                     ╔════════════════════════════════════════╗",
        "   0  ███████        ║  1   Unlock: press q and then press w  ║",
        "   1  ▓▓▓▓▓▓▓        ║  2                                     ║",
        "   2  ▓▓▓▓▓▓▓        ║  3   MATERIAL STORED IN THIS COMPUTER  ║",
        "   3  ▓▓▓▓▓▓▓        ║  4                                     ║",
        "   4  ▓▓▓▓▓▓▓        ║  5   IS IN COMMERCIAL CONFIDENCE       ║",
        "   5  ▓▓▓▓▓▓▓        ║  6                                     ║",
        "   6  ▓▓▓▓▓▓▓        ║  7   DO NOT TRY TO ACCESS              ║",
        "   7  ▓▓▓▓▓▓▓        ║  8                                     ║",
        "   8  ▓▓▓▓▓▓▓        ║  9   WITHOUT THE CORRECT SECURITY CODE ║",
        "   9  ▓▓▓▓▓▓▓        ║  10                                    ║",
        "   10 ▓▓▓▓▓▓▓        ╚════════════════════════════════════════╝",
        "   11 ▓▓▓▓▓▓▓",
        "   12 ▓▓▓▓▓▓▓           11  Change Timer setting",
        "   13 ▓▓▓▓▓▓▓           12  Change Keycodes",
        "   14 ▓▓▓▓▓▓▓           13  Timer On/Off",
        "   15 ▓▓▓▓▓▓▓           14  Change Terminate Message",
        "                        15  Change Foreground Colour",
        "                        16  Change Background Colour",
        "                        17  Quit",
        "    Enter a number and Press Return ? ",
};

// The whole run up to the menu: unlock with q w, then y; the menu then waits for its answer.
TEST(SettingsMenu, ScreenWholeWithTheChartsColours) {
    test::Machine m;
    // Slots 19 and 20 are the foreground and background colours; values other than the defaults 1
    // and 7 show that the menu reads them from the settings.
    m.withSettings(test::settingsWith({{19, "14"}, {20, "1"}}));
    m.keyboard.typeText("qwy");
    m.run(100);
    test::expectScreen(m.console, DefaultMenu);
    // The chart: each row in the colour it names, on light grey but for 7 (on black) and 15
    // (background 15 shows as light grey).
    for (int colour = 0; colour <= 15; ++colour) {
        const int bg = colour == 7 ? 0 : 7;
        // Column 3 is the blank before the number and 7 to 13 are the blocks, so blanks must carry
        // the row's colours too. The expected cell borrows its character from the screen, which
        // leaves just the colours compared; the characters were checked above.
        for (int c = 3; c <= 13; ++c)
            ASSERT_EQ(m.console.at(colour + 3, c), (Cell{m.console.at(colour + 3, c).ch,
                                                        static_cast<std::uint8_t>(colour),
                                                        static_cast<std::uint8_t>(bg)}))
                << "colour " << colour << " column " << c;
    }
    // Everything else in the configured colours, yellow on blue, the border blue too.
    for (int r = 1; r <= Console::Rows; ++r)
        for (int c = 1; c <= Console::Cols; ++c) {
            // These are the chart's cells, checked in the loop before; colour 0 is on row 3 and
            // colour 15 on row 18.
            if (r >= 3 && r <= 18 && c >= 3 && c <= 13) continue;
            ASSERT_EQ(m.console.at(r, c).fg, 14) << r << "," << c;
            ASSERT_EQ(m.console.at(r, c).bg, 1) << r << "," << c;
        }
    EXPECT_EQ(m.console.border(), 1);
    EXPECT_TRUE(m.console.cursorVisible());
    EXPECT_EQ(m.console.row(), 22);
    // The prompt on row 22 is 38 characters long with its closing blank, so the answer starts at
    // column 39.
    EXPECT_EQ(m.console.col(), 39);
}

TEST(SettingsMenu, DispatchTable) {
    struct Case {
        const char* typed;
        Step next;
        int line;  // the message line edited, for Step::EditMessageLine
    };
    const std::vector<Case> cases = {
        {"2.5", Step::EditMessageLine, 2},     {"3.5", Step::EditMessageLine, 4},
        {"1.4", Step::EditMessageLine, 1},     {"9.6", Step::EditMessageLine, 10},
        {"1e1", Step::EditMessageLine, 10},    {"5,9", Step::EditMessageLine, 5},
        {"   7", Step::EditMessageLine, 7},    {"1", Step::EditMessageLine, 1},
        {"10", Step::EditMessageLine, 10},     {"10.2", Step::TerminatePreview, 0},
        {"12.25", Step::TerminatePreview, 0},  {"17.5", Step::TerminatePreview, 0},
        {"17.99", Step::TerminatePreview, 0},  {"11", Step::EditTimerSeconds, 0},
        {"12", Step::EditKeyCodes, 0},         {"13", Step::EditTimerSwitch, 0},
        {"14", Step::EditTerminateStrings, 0}, {"15", Step::EditForegroundColour, 0},
        {"16", Step::EditBackgroundColour, 0}, {"17", Step::PreviewAndConfirm, 0},
        {"1.7e1", Step::PreviewAndConfirm, 0}, {"0", Step::SettingsMenu, 0},
        {"0.9", Step::SettingsMenu, 0},        {"-1", Step::SettingsMenu, 0},
        {"18", Step::SettingsMenu, 0},         {"1e30", Step::SettingsMenu, 0},
        {"menu", Step::SettingsMenu, 0},       {"", Step::SettingsMenu, 0},
    };
    for (const Case& c : cases) {
        // A new platform and program for each case, so that neither an edited line nor a leftover
        // key reaches the next one.
        MemoryPlatform m;
        Program program(m.platform);
        restoreDefaults(program.settings);
        m.keyboard.typeText(std::string(c.typed) + "\r");
        EXPECT_EQ(runStep(program, Step::SettingsMenu), c.next) << c.typed;
        if (c.next != Step::EditMessageLine) continue;
        // The returned step does not say which line was chosen, so the edit step is run as well.
        // Its text must land in the expected slot and in no other of the ten.
        m.keyboard.typeText("EDITED\r");
        EXPECT_EQ(runStep(program, Step::EditMessageLine), Step::SettingsMenu);
        for (int n = 1; n <= 10; ++n)
            EXPECT_EQ(program.settings[n] == "EDITED", n == c.line) << c.typed << " line " << n;
    }
}

TEST_F(EditorScreens, RefusedChoiceRepaintsSilentlyAndQuitClearsTheScreen) {
    EXPECT_EQ(answer(Step::SettingsMenu, "99"), Step::SettingsMenu);
    EXPECT_TRUE(m.sound.played.empty());
    EXPECT_EQ(answer(Step::SettingsMenu, "17"), Step::PreviewAndConfirm);
    // Quitting wipes the menu before the preview step runs; the refused answer above led back to
    // the menu without a beep or tune.
    for (int r = 1; r <= Console::Rows; ++r) EXPECT_EQ(cells(r, 1, 80), std::string(80, ' '));
}

// Line n stands on row n + 2 with its text from column 29, and the box's right side is column 63.
// Forty characters end at column 68 and overwrite the border; sixty would end at 88, past the 80
// columns, so the whole text moves to column 1 of the next row.
TEST_F(EditorScreens, MenuListsLinesAsTheyStandInMemory) {
    program.settings[2] = "EDITED BUT NOT SAVED";
    program.settings[3] = std::string(40, 'a');  // runs over the box's right side
    program.settings[5] = std::string(60, 'b');  // does not fit from column 29: next row
    program.settings[7] = "";
    // An empty answer ends the step without clearing, so the painted menu can still be read.
    m.keyboard.type(test::EnterKey);
    run(Step::SettingsMenu);
    EXPECT_EQ(cells(4, 24, 48), " 2   EDITED BUT NOT SAVED");
    EXPECT_EQ(cells(5, 29, 68), std::string(40, 'a'));
    EXPECT_EQ(cells(7, 24, 62), " 5 " + std::string(36, ' '));
    // Row 8 from column 1; the chart and line 6's number are painted over it afterwards.
    EXPECT_EQ(cells(8, 1, 2), "bb");
    EXPECT_EQ(cells(8, 3, 13), " 5  \xB2\xB2\xB2\xB2\xB2\xB2\xB2");
    EXPECT_EQ(cells(8, 14, 23), std::string(10, 'b'));
    EXPECT_EQ(cells(8, 24, 28), " 6   ");
    EXPECT_EQ(cells(8, 29, 60), std::string(32, 'b'));
    EXPECT_EQ(cells(9, 24, 62), " 7" + std::string(37, ' '));
}

} // namespace
} // namespace quorl
