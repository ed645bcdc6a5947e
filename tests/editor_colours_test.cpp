// The two colour dialogues: the acceptance rule as a table of answers, the two refusals with
// their message and tune, and what the preview then does with an accepted colour.
#include <gtest/gtest.h>

#include "screens/editor/screens.h"
#include "editor_fixture.h"

namespace quorl {
namespace {

using test::EditorScreens;

struct ColourCase {
    Step dialogue;
    std::string other;  // the other colour's text
    std::string typed;
    const char* refusal;  // nullptr when accepted
    std::string stored;
};

TEST(ColourEdits, AcceptanceRule) {
    const char* NotAColour = "That isnt a Colour ";
    const char* Same = "Background and Foreground the same ";
    const Step Fg = Step::EditForegroundColour, Bg = Step::EditBackgroundColour;
    const std::vector<ColourCase> cases = {
        {Fg, "7", "31", nullptr, "31"},
        {Fg, "7", "32", NotAColour, ""},
        {Fg, "7", "31.99", nullptr, "31.99"},
        {Bg, "1", "1e2", NotAColour, ""},
        {Fg, "7", "7", Same, ""},
        {Fg, "7", "   7", Same, ""},
        {Fg, "7", "07", nullptr, "07"},
        {Fg, "7", "7.0", nullptr, "7.0"},
        {Fg, "7", "red", nullptr, "red"},
        {Bg, "red", "red", Same, ""},
        {Fg, "7", "", nullptr, ""},
        {Bg, "", "", Same, ""},
        {Bg, "1", "15", nullptr, "15"},
        {Bg, "1", "20", nullptr, "20"},
        {Bg, "1", "-3", nullptr, "-3"},
        {Bg, "1", "1", Same, ""},
        {Bg, "1", "2, 3", nullptr, "2"},
    };
    for (const ColourCase& c : cases) {
        MemoryPlatform m;
        Program program(m.platform);
        restoreDefaults(program.settings);
        const bool fg = c.dialogue == Fg;
        const int written = fg ? slot::foregroundColour : slot::backgroundColour;
        program.settings[fg ? slot::backgroundColour : slot::foregroundColour] = c.other;
        const std::string before = program.settings[written];
        m.keyboard.typeText(c.typed + "\r");
        const Step next = runStep(program, c.dialogue);
        const std::string label = (fg ? "fg '" : "bg '") + c.typed + "'";
        if (c.refusal) {
            EXPECT_EQ(next, Step::SettingsMenu) << label;
            EXPECT_EQ(program.settings[written], before) << label;
            const std::string message = c.refusal;
            EXPECT_EQ(m.console.rowText(24).substr(0, message.size()), message) << label;
            EXPECT_EQ(m.console.at(24, 1).fg, 26) << label;  // light green, blinking
            ASSERT_EQ(m.sound.played.size(), 1u) << label;
            EXPECT_EQ(m.sound.played[0].tune, "bcab") << label;
        } else {
            EXPECT_EQ(next, Step::PreviewAndConfirm) << label;
            EXPECT_EQ(program.settings[written], c.stored) << label;
            EXPECT_TRUE(m.sound.played.empty()) << label;
        }
    }
}

TEST_F(EditorScreens, ColourPromptOnRow23AfterClearingRow22) {
    // The menu's answer fills row 22 up to column 80; the dialogue blanks columns 1..79.
    ASSERT_EQ(answer(Step::SettingsMenu, "15" + std::string(40, 'x')),
              Step::EditForegroundColour);
    EXPECT_EQ(cells(22, 80, 80), "x");
    EXPECT_EQ(answer(Step::EditForegroundColour, "4"), Step::PreviewAndConfirm);
    EXPECT_EQ(cells(22, 1, 80), std::string(79, ' ') + "x");
    EXPECT_EQ(cells(23, 1, 34), "Please enter Foreground Colour ? 4");
}

TEST_F(EditorScreens, RefusalMessageStaysForTheTuneThenTheMenuReturns) {
    program.settings[slot::foregroundColour] = "17";  // a blinking configured foreground
    ASSERT_EQ(answer(Step::SettingsMenu, "16"), Step::EditBackgroundColour);
    EXPECT_EQ(answer(Step::EditBackgroundColour, "17"), Step::SettingsMenu);
    EXPECT_EQ(cells(24, 1, 36), "Background and Foreground the same  ");
    EXPECT_EQ(m.console.at(24, 1).bg, 7);  // the background stays the configured one
    ASSERT_EQ(m.sound.played.size(), 1u);
    EXPECT_GT(m.sound.played[0].seconds, 0);
    EXPECT_DOUBLE_EQ(m.clock.monotonic(), m.sound.played[0].seconds);  // waited for the tune
    m.keyboard.type(test::EnterKey);
    run(Step::SettingsMenu);
    EXPECT_EQ(cells(24, 1, 80), std::string(80, ' '));
}

// Whole runs through the colour dialogue into the preview, which applies the new colours.
TEST(ColourEdits, AcceptedColoursShowInThePreview) {
    test::Machine m;
    m.keyboard.typeText("qwy15\r31\r");
    m.run(100);
    EXPECT_EQ(m.console.rowText(21).substr(0, 45), "Do You wish to change any settings (Y)es (N)o");
    test::expectColours(m.console, 31, 7);

    test::Machine grey;
    grey.keyboard.typeText("qwy16\r15\r");  // background 15 shows as 7
    grey.run(100);
    EXPECT_EQ(grey.console.rowText(21).substr(0, 45),
              "Do You wish to change any settings (Y)es (N)o");
    test::expectColours(grey.console, 1, 7);
    EXPECT_EQ(grey.console.border(), 7);
}

} // namespace
} // namespace quorl
