// The dialogues behind menu choices 1 to 14: each main path on top of the menu, the message
// line's refusal, the key-code encoding, the terminate strings screen, and the failures that
// fall back to the default lock screen without touching the settings file.
#include <gtest/gtest.h>

#include "screens/editor/screens.h"
#include "editor_fixture.h"

namespace quorl {
namespace {

using test::EditorScreens;

TEST_F(EditorScreens, MessageLineEditedOnTheMenusPromptRow) {
    // The menu step leaves the choice in program.menuChoice, and the dialogue writes the setting
    // of that number, here settings[3].
    ASSERT_EQ(answer(Step::SettingsMenu, "3"), Step::EditMessageLine);
    const std::string menuRow5 = row(5);
    EXPECT_EQ(answer(Step::EditMessageLine, "  New third line, and more"),
              Step::SettingsMenu);
    EXPECT_EQ(program.settings[3], "New third line");
    EXPECT_EQ(row(5), menuRow5);  // the menu stays; only rows from 22 down change
    EXPECT_EQ(cells(22, 1, 80), "Please enter Change ?   New third line, and more" +
                                    std::string(32, ' '));
    EXPECT_EQ(m.console.row(), 23);
}

TEST_F(EditorScreens, MessageLineAnswers) {
    // 39 characters is the longest text taken; the next test shows 40 refused. The limit is on the
    // field, not on the typed line: the fourth answer has 59 characters but stores 8. Quotes let a
    // comma through, and what follows the closing quote is dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(39, 'x'), std::string(39, 'x')},
        {"", ""},
        {"\"quoted, with comma\" rest", "quoted, with comma"},
        {"cut here," + std::string(50, 'y'), "cut here"},
        {"trailing blanks kept   ", "trailing blanks kept   "},
    };
    for (const auto& [typed, stored] : cases) {
        // No menu step runs here, so the choice is set by hand.
        program.menuChoice = 6;
        EXPECT_EQ(answer(Step::EditMessageLine, typed), Step::SettingsMenu) << typed;
        EXPECT_EQ(program.settings[6], stored) << typed;
    }
    EXPECT_TRUE(m.sound.played.empty());
}

TEST_F(EditorScreens, LongMessageLineRefusedWithBeepWarningAndWait) {
    ASSERT_EQ(answer(Step::SettingsMenu, "2"), Step::EditMessageLine);
    // A refusal returns the same step, so the question is asked again, and the setting keeps its
    // old text, empty here.
    EXPECT_EQ(answer(Step::EditMessageLine, std::string(40, 'z')), Step::EditMessageLine);
    EXPECT_EQ(program.settings[2], "");
    ASSERT_EQ(m.sound.played.size(), 1u);
    EXPECT_EQ(m.sound.played[0].tune, "");  // the beep
    // The warning is held for 3 seconds of the simulated clock, so the second refusal ends at 6.0
    // and the next keys are typed from then on.
    EXPECT_DOUBLE_EQ(m.clock.monotonic(), 3.0);
    EXPECT_EQ(cells(23, 1, 14), "Line too Long ");
    // An answer that ran on to row 23 puts the warning on row 24.
    EXPECT_EQ(answer(Step::EditMessageLine, std::string(60, 'y')), Step::EditMessageLine);
    // The prompt takes 22 columns, so 60 characters leave 58 on row 22 and 2 on row 23, and Enter
    // ends one row further down than it did after 40.
    EXPECT_EQ(cells(24, 1, 14), "Line too Long ");
    EXPECT_DOUBLE_EQ(m.clock.monotonic(), 6.0);
    // Asked again: row 22 is cleared in columns 1..75 only, and the rows below stay.
    m.keyboard.typeText("fits\r", 6.0);
    EXPECT_EQ(run(Step::EditMessageLine), Step::SettingsMenu);
    EXPECT_EQ(program.settings[2], "fits");
    // The prompt and "fits" take 26 columns and 49 blanks reach column 75, the last one cleared;
    // columns 76 to 80 still show the second answer.
    EXPECT_EQ(cells(22, 1, 80), "Please enter Change ? fits" + std::string(49, ' ') + "yyyyy");
    EXPECT_EQ(cells(23, 1, 14), "yyne too Long ");  // the first warning, partly typed over
    EXPECT_EQ(cells(24, 1, 14), "Line too Long ");
    EXPECT_EQ(m.sound.played.size(), 2u);
}

TEST_F(EditorScreens, TimerSecondsAndSwitchAskOnRow23ThenPreview) {
    ASSERT_EQ(answer(Step::SettingsMenu, "11"), Step::EditTimerSeconds);
    EXPECT_EQ(answer(Step::EditTimerSeconds, " 45 or so"), Step::PreviewAndConfirm);
    // The answer is stored as text with no check that it is a number; the leading blank goes, and
    // the switch below keeps its small letters.
    EXPECT_EQ(program.settings[slot::timerSeconds], "45 or so");
    EXPECT_EQ(cells(22, 1, 75), std::string(75, ' '));
    EXPECT_EQ(cells(23, 1, 40), "Please enter Time in Seconds ? " + std::string(" 45 or so"));
    ASSERT_EQ(answer(Step::SettingsMenu, "13"), Step::EditTimerSwitch);
    EXPECT_EQ(answer(Step::EditTimerSwitch, "on"), Step::PreviewAndConfirm);
    EXPECT_EQ(program.settings[slot::timerSwitch], "on");
    EXPECT_EQ(cells(23, 1, 27), "Please enter On or Off ? on");
}

TEST(KeyCodes, EncodedByFirstCharacterAndCodeNumber) {
    struct Case {
        std::string first, second, code;
        const char* firstKeyCode;
        const char* secondKeyCode;
        const char* codeNumber;
    };
    // Each key code is the code of the key's first character plus that of the code number's: q is
    // 113 and 5 is 53, which makes 166. The sum is not cut to a byte, as 255 + 255 = 510 shows,
    // and bytes above 127 count as positive. The stored text starts with a blank in the place of a
    // minus sign.
    const std::vector<Case> cases = {
        {"q", "w", "5", " 166", " 172", " 53"},
        {"abc", "  Z", "99", " 154", " 147", " 57"},         // first characters only
        {"\"x\"", "\x82", "\"1,2\"", " 169", " 179", " 49"},  // quoted; code page 437 kept
        {"\xFF", "\xFF", "\xFF", " 510", " 510", " 255"},
        {"A", "a", "0", " 113", " 145", " 48"},             // the digit's code, not its value
    };
    for (const Case& c : cases) {
        MemoryPlatform m;
        Program program(m.platform);
        restoreDefaults(program.settings);
        m.keyboard.typeText(c.first + "\r" + c.second + "\r" + c.code + "\r");
        EXPECT_EQ(runStep(program, Step::EditKeyCodes), Step::SettingsMenu) << c.first;
        EXPECT_EQ(program.settings[slot::firstKeyCode], c.firstKeyCode) << c.first;
        EXPECT_EQ(program.settings[slot::secondKeyCode], c.secondKeyCode) << c.first;
        EXPECT_EQ(program.settings[slot::codeNumber], c.codeNumber) << c.first;
        EXPECT_EQ(m.console.rowText(22).substr(0, 26), "Please enter Code Number ?");
    }
}

TEST_F(EditorScreens, TerminateStringsShownInYellowWhileTheyChange) {
    // Fifty characters centred take columns 15 to 64, more than is blanked for the new string, so
    // the old letters stay at 15 to 23 and 60 to 64 on row 10.
    program.settings[slot::firstTerminateString] = std::string(50, 'O');
    program.settings[slot::finalTerminateString] = "OLD FINAL";
    ASSERT_EQ(answer(Step::SettingsMenu, "14"), Step::EditTerminateStrings);
    // The middle string is quoted to keep its comma. 78 characters is the longest that can be
    // centred: it starts at column 1, while 79 is among the failures below.
    m.keyboard.typeText("NEW\r\"SECOND, WITH COMMA\"\r" + std::string(78, 'X') + "\r");
    EXPECT_EQ(run(Step::EditTerminateStrings), Step::TerminatePreview);
    test::expectScreen(m.console, {
        "", "", "", "", "", "", "",
        "                   ╔════════════════════════════════════════╗",
        "                   ║                                        ║",
        "              OOOOOOOOO              NEW                   OOOOO",
        "                   ║                                        ║",
        "                   ║          SECOND, WITH COMMA            ║",
        "                   ║                                        ║",
        "                   ║                                        ║",
        "                   ╚════════════════════════════════════════╝",
        "",
        "                   ╔═══════════════════════════════════════╗",
        "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
        "                   ╚═══════════════════════════════════════╝",
        "",
        "",
        "Please enter Final Terminate String ? XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
        "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
    });
    EXPECT_EQ(program.settings[slot::firstTerminateString], "NEW");
    EXPECT_EQ(program.settings[slot::secondTerminateString], "SECOND, WITH COMMA");
    EXPECT_EQ(program.settings[slot::finalTerminateString], std::string(78, 'X'));
    // What the dialogue writes is yellow on the configured background; the rows above the
    // frames were cleared in the configured colours.
    for (int r = 1; r <= Console::Rows; ++r)
        for (int c = 1; c <= Console::Cols; ++c) {
            const Cell& cell = m.console.at(r, c);
            if (r < 8) {
                ASSERT_EQ(cell.fg, 1) << r << "," << c;
            }
            // Blank cells are left out because their foreground does not show. The rows above 8
            // hold only blanks, so the two foreground rules never meet in one cell.
            if (cell.ch != ' ') {
                ASSERT_EQ(cell.fg, 14) << r << "," << c;
            }
            ASSERT_EQ(cell.bg, 7) << r << "," << c;
        }
    EXPECT_EQ(m.console.at(22, 1).fg, 14);
    EXPECT_EQ(m.console.at(23, 36).fg, 14);
}

// Whole runs: unlock with q w, y to the menu, then the keys given; the run stops in the lock
// loop after a fallback.
struct FallbackCase {
    const char* name;
    std::string keys;
};

TEST(EditorFailures, FallBackToTheDefaultLockScreenAndLeaveTheFileAlone) {
    // The first four rows end in an empty field, which has no first character to encode, and 79
    // characters leave no column to centre at. The colours fail on their rounded value: 15.5
    // becomes 16, 31.6 becomes 32 and -0.6 becomes -1, outside 0 to 15 for the background and 0 to
    // 31 for the foreground.
    const std::vector<FallbackCase> cases = {
        {"Enter alone at the first key", "12\r\r"},
        {"blanks at the second key", "12\rq\r   \r"},
        {"comma first at the code number", "12\rq\rw\r,5\r"},
        {"empty quotes at the code number", "12\rq\rw\r\"\"\r"},
        {"terminate string of 79", "14\r\r\r" + std::string(79, 'x') + "\r"},
        {"background 20", "16\r20\r"},
        {"background 15.5", "16\r15.5\r"},
        {"foreground 31.6", "15\r31.6\r"},
        {"foreground -0.6", "15\r-0.6\r"},
        {"timer text of 62 with the switch on", "13\rON\r"},
    };
    const std::vector<std::string> lockScreen = test::defaultLockScreen();
    for (const FallbackCase& c : cases) {
        test::Machine m;
        m.withSettings(test::settingsWith({{1, "STORED LINE"}, {11, std::string(62, '9')},
                                           {19, "14"}, {20, "1"}}));
        const std::string before = m.file("quorl.dat");
        m.keyboard.typeText("qwy" + c.keys);
        m.run(100);
        EXPECT_FALSE(m.ended) << c.name;
        // A key still waiting would mean the run stopped before reading the answer that is meant
        // to fail.
        EXPECT_EQ(m.keyboard.pending(), 0u) << c.name;
        EXPECT_EQ(test::screenRows(m.console), lockScreen) << c.name;
        // The row comparison sees characters alone, so one cell is looked at to show that the
        // default colours, 1 on 7, are back too.
        EXPECT_EQ(m.console.at(6, 24).fg, 1) << c.name;
        EXPECT_EQ(m.console.at(6, 24).bg, 7) << c.name;
        EXPECT_EQ(m.file("quorl.dat"), before) << c.name;
    }
}

} // namespace
} // namespace quorl
