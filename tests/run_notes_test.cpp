// The lines a run leaves on standard error once the terminal is back: their texts, their
// cleaning for the terminal, and which of them whole runs give, in order and each once.
#include <gtest/gtest.h>

#include "app/run_notes.h"
#include "harness.h"

namespace quorl {
namespace {

using test::Machine;

const std::string DefaultsUsed = ": the defaults were used, unlock keys q then w";

TEST(RunNotes, EachLineSaysWhatHappenedWhereAndWhichKeysWereInForce) {
    const struct { std::string got, want; } cases[] = {
        {missingSettingsNote("/home/me/lock"),
         "no quorl.dat in /home/me/lock: the built-in settings were used, unlock keys q then w "
         "(quorl -C DIR uses the settings kept in DIR)"},
        {fallbackNote(FailedStep::ReadingSettings, "record not ended", "/home/me"),
         "the settings in /home/me/quorl.dat could not be used: record not ended" + DefaultsUsed},
        {fallbackNote(FailedStep::ReadingSettings, "x", "/"),  // the root: one slash
         "the settings in /quorl.dat could not be used: x" + DefaultsUsed},
        {fallbackNote(FailedStep::SavingSettings, "cannot write /d/quorl.dat: Read-only file system",
                      "/d"),
         "the settings could not be saved: cannot write /d/quorl.dat: Read-only file system" +
             DefaultsUsed + " (quorl.dat is as it was; quorl -C DIR keeps the settings in DIR)"},
        {fallbackNote(FailedStep::Other, "no first letter was given", "/d"),
         "no first letter was given" + DefaultsUsed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
        EXPECT_EQ(c.got.find('\n'), std::string::npos);
    }
}

// A directory may be named by whoever made it: nothing of its name reaches the terminal as a
// control, however it is encoded, and well-formed text of any language stays as it is.
TEST(RunNotes, PrintableLineLeavesNoControlForTheTerminal) {
    const struct { const char* name; std::string text, shown; } cases[] = {
        {"plain", "/home/me/lock", "/home/me/lock"},
        {"accented", "/home/jos\xc3\xa9", "/home/jos\xc3\xa9"},
        {"four bytes", "/tmp/\xf0\x9f\x94\x92", "/tmp/\xf0\x9f\x94\x92"},
        {"OSC title", "/tmp/\x1b]0;owned\a", "/tmp/?]0;owned?"},
        {"line feed and return", "a\nb\rc\td", "a?b?c?d"},
        {"DEL", "a\x7f", "a?"},
        {"C1 CSI as UTF-8", "/tmp/\xc2\x9b" "2J", "/tmp/??2J"},
        {"C1 CSI as one byte", "/tmp/\x9b" "2J", "/tmp/?2J"},
        {"no-break space stays", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        {"cut short", "a\xe2\x82", "a??"},
        {"overlong slash", "\xc0\xaf", "??"},
        {"overlong three bytes", "\xe0\x80\xaf", "???"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "????"},
        {"NUL", std::string("a\0b", 3), "a?b"},
    };
    for (const auto& c : cases) EXPECT_EQ(printableLine(c.text), c.shown) << c.name;
}

std::vector<std::string> defaultRecords() {
    return {DefaultSettings.begin() + 1, DefaultSettings.end()};
}

// Whole runs: what happened before the owner's last unlock and n, told in order and each once.
TEST(RunNotes, WhatWholeRunsLeaveForAfterThem) {
    const std::string failedSave =
        "the settings could not be saved: cannot write quorl.dat" + DefaultsUsed +
        " (quorl.dat is as it was; quorl -C DIR keeps the settings in DIR)";
    const struct {
        const char* name;
        bool settingsFile;
        bool saveFails;
        std::vector<std::string> editorRounds;  // each typed after an unlock, a second apart
        std::vector<std::string> notes;
    } cases[] = {
        {"quorl.dat read", true, false, {}, {}},
        {"no quorl.dat", false, false, {},
         {"no quorl.dat in /home/owner/lock: the built-in settings were used, unlock keys q "
          "then w (quorl -C DIR uses the settings kept in DIR)"}},
        {"saved", true, false, {"y1\rNEW\r17\rny"}, {}},
        {"failed save", true, true, {"y1\rNEW\r17\rny", "y17\rny"}, {failedSave}},
        {"empty First Letter", true, false, {"y12\r\r"}, {"no first letter was given" + DefaultsUsed}},
        {"empty Second Letter", true, false, {"y12\ra\r\r"},
         {"no second letter was given" + DefaultsUsed}},
        {"empty Code Number", true, false, {"y12\ra\rb\r\r"},
         {"no code number was given" + DefaultsUsed}},
        {"two kinds, the same one twice", true, true, {"y12\r\r", "y17\rny", "y12\r\r"},
         {"no first letter was given" + DefaultsUsed, failedSave}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        if (c.settingsFile) m.withSettings(defaultRecords());
        if (c.saveFails) m.files.unwritable.insert("quorl.dat");
        double at = 1;
        for (const std::string& round : c.editorRounds) {
            m.keyboard.typeText("qw", at);
            m.keyboard.typeText(round, at + 0.2);
            at += 1;
        }
        m.keyboard.typeText("qwn", at);
        m.run(60);
        ASSERT_TRUE(m.ended);
        EXPECT_EQ(m.end.notes, c.notes);
    }
}

// The unlock record's line joins the others, in the order things happened.
TEST(RunNotes, AnUnrecordedUnlockAfterAFallbackIsTheSecondLine) {
    Machine m;
    m.withSettings(defaultRecords());
    m.files.unwritable.insert("log");
    m.keyboard.typeText("qw", 1);
    m.keyboard.typeText("y12\r\r", 1.2);
    m.keyboard.typeText("qwn", 2);
    m.run(60);
    ASSERT_TRUE(m.ended);
    const std::vector<std::string> notes = {
        "the unlock could not be recorded: cannot append to log",
        "no first letter was given" + DefaultsUsed};
    EXPECT_EQ(m.end.notes, notes);
}

} // namespace
} // namespace quorl
