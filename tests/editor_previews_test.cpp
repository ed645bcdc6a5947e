// The lock screen preview with its two questions, the save and its bytes, the terminate
// preview, and the credits screen that ends every run through the editor.
#include <gtest/gtest.h>

#include "screens/editor/screens.h"
#include "editor_fixture.h"
#include "golden_screens.h"

namespace quorl {
namespace {

using test::EditorScreens;

// Checks the way out of the editor: the lock screen preview asks whether to go on changing
// settings, then whether to save, and leads back to the menu or on to the credits. Some tests run
// a single step and look at the screen, the step returned and the keys left over. Others script a
// whole run from the unlock and compare the settings file byte for byte. Keys are typed ahead in
// the order the screens read them, so one key too many or too few in a script shifts each later
// answer.
const std::vector<std::string> DefaultPreview = {
        "", "", "", "",
        "                   ╔═══════════════════════════════════════╗",
        "                   ║   Unlock: press q and then press w    ║",
        "                   ║                                       ║",
        "                   ║   MATERIAL STORED IN THIS COMPUTER    ║",
        "                   ║                                       ║",
        "                   ║     IS IN COMMERCIAL CONFIDENCE       ║",
        "                   ║                                       ║",
        "                   ║         DO NOT TRY TO ACCESS          ║",
        "                   ║                                       ║",
        "                   ║   WITHOUT THE CORRECT SECURITY CODE   ║",
        "                   ║                                       ║",
        "                   ╚═══════════════════════════════════════╝",
        "                   ╔═══════════════════════════════════════╗",
        "                   ║               Timer Off               ║",
        "                   ╚═══════════════════════════════════════╝",
        "",
        "Do You wish to change any settings (Y)es (N)o",
};

// The boxes are shared with the alarm screen; here row 1 stays empty and row 21 holds the prompt.
const std::vector<std::string> DefaultTerminatePreview =
        test::defaultAlarmRows("", "Press any key");

TEST_F(EditorScreens, PreviewWholeInTheConfiguredColours) {
    // Answering y returns to the menu before the second question, which would clear the preview
    // the checks below need.
    m.keyboard.type("y");
    EXPECT_EQ(run(Step::PreviewAndConfirm), Step::SettingsMenu);
    test::expectScreen(m.console, DefaultPreview);
    test::expectColours(m.console, 1, 7);
    EXPECT_EQ(m.console.border(), 7);
    EXPECT_FALSE(m.console.cursorVisible());
}

TEST_F(EditorScreens, SaveQuestionOnAClearedScreen) {
    program.settings[slot::foregroundColour] = "30";
    program.settings[slot::backgroundColour] = "4";
    m.keyboard.type("n");
    // With no second key typed, the wait for the save answer ends the simulation by an exception
    // and leaves the question on the console.
    EXPECT_THROW(run(Step::PreviewAndConfirm), SimulationEnd);  // waiting for the answer
    test::expectScreen(m.console, {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                   "", "", "", "", "", "Do You wish to Save changes (Y)es (N)o"});
    test::expectColours(m.console, 30, 4);
}

TEST(PreviewQuestions, AnswerKeys) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        Step next;
        bool saved;
        std::size_t left;  // keys still typed ahead afterwards
    };
    // In these cases y or Y means yes and each other key means no, Enter, Esc and extended keys
    // included. A yes to the first question returns to the menu at once, so the second y stays
    // unread. The count of keys left shows that each question takes one key, F1 and Up counting as
    // one each.
    const std::vector<Case> cases = {
        {"y", {"y", "y"}, Step::SettingsMenu, false, 1},
        {"Y", {"Y"}, Step::SettingsMenu, false, 0},
        {"n then y", {"n", "y"}, Step::Credits, true, 0},
        {"N then Y", {"N", "Y", "q"}, Step::Credits, true, 1},
        {"n then n", {"n", "n"}, Step::Credits, false, 0},
        {"Enter, Enter", {"\r", "\r"}, Step::Credits, false, 0},
        {"Esc then blank", {"\x1b", " "}, Step::Credits, false, 0},
        {"F1 then y", {extendedKey(scan::F1), "y"}, Step::Credits, true, 0},
        {"digit then Up", {"1", extendedKey(scan::Up)}, Step::Credits, false, 0},
        {"other letter then y", {"x", "y"}, Step::Credits, true, 0},
    };
    for (const Case& c : cases) {
        MemoryPlatform m;
        Program program(m.platform);
        restoreDefaults(program.settings);
        for (const Key& k : c.keys) m.keyboard.type(k);
        EXPECT_EQ(runStep(program, Step::PreviewAndConfirm), c.next) << c.name;
        // The platform starts without a settings file, so its presence afterwards means that the
        // save took place.
        EXPECT_EQ(m.files.files.count("quorl.dat") == 1, c.saved) << c.name;
        EXPECT_EQ(m.keyboard.pending(), c.left) << c.name;
    }
}

TEST(PreviewQuestions, TimerLine) {
    // The switch is compared without regard to case, and anything other than "on", even an empty
    // setting, shows the timer as off.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"on", "You have 30 seconds"}, {"ON", "You have 30 seconds"},
        {"On", "You have 30 seconds"}, {"off", "Timer Off"},
        {"yes", "Timer Off"},          {"", "Timer Off"},
    };
    for (const auto& [timerSwitch, line] : cases) {
        MemoryPlatform m;
        Program program(m.platform);
        restoreDefaults(program.settings);
        program.settings[slot::timerSwitch] = timerSwitch;
        m.keyboard.type("y");
        runStep(program, Step::PreviewAndConfirm);
        // Offset 20 is column 21, the first inside the box, whose inner width is 39. The text is
        // centred, so the leading blanks are skipped before comparing.
        std::string row = m.console.rowText(18).substr(20, 39);
        EXPECT_EQ(row.substr(row.find_first_not_of(' '), line.size()), line) << timerSwitch;
    }
}

TEST_F(EditorScreens, TerminatePreviewWholeThenAFreshKeyForTheQuestion) {
    ASSERT_EQ(answer(Step::SettingsMenu, "14"), Step::EditTerminateStrings);
    // These are the default messages typed again, so the default preview is still the screen to
    // expect.
    m.keyboard.typeText("ACCESS DENIED\rIMPROPER USER\rCOMPUTER LOCK ON\r");
    ASSERT_EQ(run(Step::EditTerminateStrings), Step::TerminatePreview);
    // An extended key must be taken whole as the one key this screen waits for; if part of it
    // stayed behind, the next question would read that instead of the y.
    m.keyboard.type(extendedKey(scan::F10));
    m.keyboard.type("y");
    EXPECT_EQ(run(Step::TerminatePreview), Step::PreviewAndConfirm);
    test::expectScreen(m.console, DefaultTerminatePreview);
    test::expectColours(m.console, 1, 7);  // the dialogue's yellow no longer applies
    EXPECT_EQ(m.keyboard.pending(), 1u);   // the y is left for the preview's question
    EXPECT_EQ(run(Step::PreviewAndConfirm), Step::SettingsMenu);
}

TEST_F(EditorScreens, TerminatePreviewBlinksOnlyWithABlinkingForeground) {
    // 17 is the default foreground 1 plus 16, and it has to reach the cells unreduced.
    program.settings[slot::foregroundColour] = "17";
    m.keyboard.type(" ");
    EXPECT_EQ(run(Step::TerminatePreview), Step::PreviewAndConfirm);
    test::expectColours(m.console, 17, 7);
}

// Whole runs: unlock with q w, y to the menu, edits, then out through the two questions.
TEST(SaveAndCredits, SavedBytesThenCreditsWithTheCursorAt22_1) {
    test::Machine m;
    m.keyboard.typeText("qwy");
    m.keyboard.typeText("1\r\"Hello, world\"\r");  // a line with a comma
    // The file holds each unlock key's code plus the code number: x is 120 and 120 + 55 = 175, y
    // is 121 and 121 + 55 = 176. Numbers entered this way are written with a leading blank.
    m.keyboard.typeText("12\rx\ry\r7\r");          // keys x and y, code number '7' (55)
    m.keyboard.typeText("17\rny");
    m.run(100);
    ASSERT_TRUE(m.ended);
    // Twenty settings, one to a line: ten messages, the seconds, two key codes and their code
    // number, the timer switch, three terminate messages and two colours. The quotes keep the
    // comma from splitting the first message in two.
    EXPECT_EQ(m.file("quorl.dat"),
              "\"Hello, world\"\r\n\r\nMATERIAL STORED IN THIS COMPUTER\r\n\r\n"
              "IS IN COMMERCIAL CONFIDENCE\r\n\r\nDO NOT TRY TO ACCESS\r\n\r\n"
              "WITHOUT THE CORRECT SECURITY CODE\r\n\r\n30\r\n 175\r\n 176\r\n 55\r\noff\r\n"
              "ACCESS DENIED\r\nIMPROPER USER\r\nCOMPUTER LOCK ON\r\n1\r\n7\r\n");
    test::expectScreen(m.console, test::CreditsScreen);
    test::expectColours(m.console, 1, 7);
    EXPECT_EQ(m.console.row(), 22);
    EXPECT_EQ(m.console.col(), 1);
    ASSERT_FALSE(m.sound.played.empty());
    EXPECT_EQ(m.sound.played.back().tune, "");  // the credits' beep
    EXPECT_EQ(m.keyboard.pending(), 0u);

    // The next start uses what was saved: the new line is on the lock screen, x then y unlock.
    test::Machine next;
    next.files.files["quorl.dat"] = m.file("quorl.dat");
    next.run(1);
    // Twelve characters centred in 39 columns leave 13 blanks on the left, so the text starts at
    // offset 33; the blank on either side shows that the quotes are gone.
    EXPECT_EQ(next.console.rowText(6).substr(32, 14), " Hello, world ");
    test::Machine unlock;
    unlock.files.files["quorl.dat"] = m.file("quorl.dat");
    // The first two keys unlock and the third is the y that opens the menu.
    unlock.keyboard.typeText("xyy");
    unlock.run(100);
    EXPECT_EQ(unlock.console.rowText(1).substr(0, 32), "Hi... What do you want to Change");
}

TEST(SaveAndCredits, DecliningLeavesTheFileAndShowsCreditsInTheEditedColours) {
    test::Machine m;
    m.withSettings(test::settingsWith({}));
    const std::string before = m.file("quorl.dat");
    // The colour screen leads straight to the preview, so the two n answers follow without another
    // 17 at the menu.
    m.keyboard.typeText("qwy16\r4\rnn");
    m.run(100);
    ASSERT_TRUE(m.ended);
    EXPECT_EQ(m.file("quorl.dat"), before);
    test::expectScreen(m.console, test::CreditsScreen);
    test::expectColours(m.console, 1, 4);
}

TEST(SaveAndCredits, QuitThenSaveRewritesAnUnchangedTable) {
    test::Machine m;
    // Fields may be parted by commas as well as line ends. After the first message come nine empty
    // ones, then the seconds; 166 and 172 are q (113) and w (119) plus 53. Saving writes one
    // setting to a line even though nothing was edited.
    m.files.files["quorl.dat"] = "HAND MADE,,,,,,,,,,30,166,172,53,off,A,B,C,1,7\r\n";
    m.keyboard.typeText("qwy17\rnY");
    m.run(100);
    ASSERT_TRUE(m.ended);
    EXPECT_EQ(m.file("quorl.dat"), "HAND MADE\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                                   "30\r\n166\r\n172\r\n53\r\noff\r\nA\r\nB\r\nC\r\n1\r\n7\r\n");
}

TEST(SaveAndCredits, ChangesAddUpOverReturnsToTheMenu) {
    test::Machine m;
    // Line 1, back to the menu via the preview's y, line 2, then save.
    m.keyboard.typeText("qwy1\rFIRST\r17\ry2\rSECOND\r17\rny");
    m.run(100);
    ASSERT_TRUE(m.ended);
    EXPECT_EQ(m.file("quorl.dat").substr(0, 15), "FIRST\r\nSECOND\r\n");
}

TEST(SaveAndCredits, FailedSaveKeepsTheOldFileAndLocksWithTheDefaults) {
    for (const bool fullDisk : {false, true}) {
        test::Machine m;
        m.withSettings(test::settingsWith({{1, "OLD LINE"}}));
        const std::string before = m.file("quorl.dat");
        if (fullDisk) m.files.diskSpace = 40;  // the unlock record fits, the settings do not
        else m.files.unwritable.insert("quorl.dat");
        m.keyboard.typeText("qwy1\rNEW LINE\r17\rny");
        m.run(100);
        // A failed save does not lead to the credits: the program goes back to locking and the run
        // stays open.
        EXPECT_FALSE(m.ended) << fullDisk;
        EXPECT_EQ(m.file("quorl.dat"), before) << fullDisk;
        // Neither OLD LINE nor NEW LINE may show, although the old file is still intact, so the
        // defaults come from a machine with no settings file.
        EXPECT_EQ(test::screenRows(m.console), test::defaultLockScreen()) << fullDisk;
    }
}

} // namespace
} // namespace quorl
