// The lines a run leaves on standard error once the terminal is back: their texts, their
// cleaning for the terminal, and which of them whole runs give, in order and each once. The
// locale note asks only for the character set and leaves the C locale in place.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>

#include "app/run_notes.h"
#include "system/locale.h"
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

// Whole runs: what happened before the owner's last unlock and n, told in order and each once.
TEST(RunNotes, WhatWholeRunsLeaveForAfterThem) {
    const std::string failedSave =
        "the settings could not be saved: cannot write quorl.dat" + DefaultsUsed +
        " (quorl.dat is as it was; quorl -C DIR keeps the settings in DIR)";
    const std::string savedNew =
        "the settings were saved in /home/owner/lock/quorl.dat, unlock keys a then b: the next "
        "lock started there uses them (quorl -C DIR uses the settings kept in DIR)";
    const std::string savedDefaults =
        "the settings were saved in /home/owner/lock/quorl.dat, unlock keys q then w: the next "
        "lock started there uses them (quorl -C DIR uses the settings kept in DIR)";
    const std::string background20 =
        "the background colour 20 cannot be shown (a background is 0 to 15)" + DefaultsUsed;
    const std::string missing =
        "no quorl.dat in /home/owner/lock: the built-in settings were used, unlock keys q then w "
        "(quorl -C DIR uses the settings kept in DIR)";
    const struct {
        const char* name;
        bool settingsFile;
        bool saveFails;
        std::vector<std::string> editorRounds;  // each typed after an unlock, a second apart
        std::vector<std::string> notes;
        const char* timerSwitch = "off";
        const char* unlock = "qw";  // the keys of each unlock
        const char* background = "7";
    } cases[] = {
        {"quorl.dat read", true, false, {}, {}},
        {"no quorl.dat", false, false, {}, {missing}},
        {"saved", true, false, {"y1\rNEW\r17\rny"}, {savedDefaults}},
        // The directory has its quorl.dat now: the line of its absence would read as a failure.
        {"saved into an empty directory", false, false, {"y12\ra\rb\r5\r17\rny"}, {savedNew}},
        {"failed save", true, true, {"y1\rNEW\r17\rny", "y17\rny"}, {failedSave}},
        {"empty First Letter", true, false, {"y12\r\r"}, {"no first letter was given" + DefaultsUsed}},
        {"empty Second Letter", true, false, {"y12\ra\r\r"},
         {"no second letter was given" + DefaultsUsed}},
        {"empty Code Number", true, false, {"y12\ra\rb\r\r"},
         {"no code number was given" + DefaultsUsed}},
        {"two kinds, the same one twice", true, true, {"y12\r\r", "y17\rny", "y12\r\r"},
         {"no first letter was given" + DefaultsUsed, failedSave}},
        // Accepted by the dialogue (below 32), refused by the console at the preview.
        {"background 20", true, false, {"y16\r20\r"}, {background20}},
        {"foreground -1", true, false, {"y15\r-1\r"},
         {"the foreground colour -1 cannot be shown (a foreground is 0 to 31)" + DefaultsUsed}},
        // The same colour in quorl.dat: refused before the first frame, named all the same.
        {"background 20 in quorl.dat", true, false, {},
         {"the settings in /home/owner/lock/quorl.dat could not be used: the background colour "
          "20 cannot be shown (a background is 0 to 15)" + DefaultsUsed},
         "off", "qw", "20"},
        // Idle mode: a wrong first key leads on to the second, counted.
        {"a wrong first key", true, false, {}, {"1 wrong key was typed at the lock before it was "
                                               "unlocked (the third raises the alarm)"},
         "off", "aw"},
        {"a wrong first and second key", true, false, {},
         {"2 wrong keys were typed at the lock before it was unlocked (the third raises the "
          "alarm)"},
         "off", "xqw"},
        // The countdown counts the right first key too, but it is no wrong key.
        {"the countdown, right keys", true, false, {}, {}, "on"},
        {"the countdown, one wrong key", true, false, {},
         {"1 wrong key was typed at the lock before it was unlocked (the third raises the alarm)"},
         "on", "xqw"},
        {"frozen countdown, right keys", true, false, {}, {}, "frozen"},
        // Told after the missing settings, summed over the locks of the run.
        {"wrong keys at two locks", false, false, {"y12\r\r"},
         {missing,
          "2 wrong keys were typed at the lock before it was unlocked (the third raises the alarm)",
          "no first letter was given" + DefaultsUsed},
         "off", "aw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        std::vector<std::string> records = test::settingsWith({});
        records[slot::timerSwitch - 1] = c.timerSwitch;
        records[slot::timerSeconds - 1] = "600";
        records[slot::backgroundColour - 1] = c.background;
        if (c.settingsFile) m.withSettings(records);
        if (c.saveFails) m.files.unwritable.insert("quorl.dat");
        double at = 1;
        for (const std::string& round : c.editorRounds) {
            m.keyboard.typeText(c.unlock, at);
            m.keyboard.typeText(round, at + 0.2);
            at += 1;
        }
        m.keyboard.typeText(std::string(c.unlock) + "n", at);
        m.run(60);
        ASSERT_TRUE(m.ended);
        EXPECT_EQ(m.end.notes, c.notes);
    }
}

// The unlock record's line joins the others, in the order things happened.
TEST(RunNotes, TheRestartLineNamesTheCountAndTheLastEnding) {
    EXPECT_EQ(restartNote(1, true, SIGKILL),
              "the lock was restarted once after its process died while locked (the last time "
              "killed by SIGKILL (Killed))");
    EXPECT_EQ(restartNote(3, true, SIGSEGV),
              "the lock was restarted 3 times after its process died while locked (the last "
              "time killed by SIGSEGV (Segmentation fault))");
    EXPECT_EQ(restartNote(2, false, 1),
              "the lock was restarted 2 times after its process died while locked (the last "
              "time exited with status 1)");
}

TEST(RunNotes, AnUnrecordedUnlockAfterAFallbackIsTheSecondLine) {
    Machine m;
    m.withSettings(test::settingsWith({}));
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

// The character set alone decides whether the note comes: a UTF-8 locale gives none, any other
// one names the variable that decided and its value.
TEST(Locale, ANoteNamesTheVariableThatDecidedWhenTheCharacterSetIsNotUtf8) {
    const struct {
        CharacterLocale locale;
        std::optional<std::string> charset;
        const char* named;  // in the note, or nullptr for no note
    } cases[] = {
        {{"LC_ALL", "C.UTF-8"}, "UTF-8", nullptr},
        {{"LANG", "de_DE"}, "UTF-8", nullptr},  // no codeset in the name, but UTF-8 when loaded
        {{"LC_ALL", "C"}, "ANSI_X3.4-1968", "LC_ALL names 'C', whose character set is ANSI_X3"},
        {{"LC_CTYPE", "de_DE@euro"}, "ISO-8859-15", "LC_CTYPE names 'de_DE@euro'"},
        {{"LANG", "xx_NOWHERE"}, std::nullopt, "LANG names 'xx_NOWHERE', which is not installed"},
        {{}, "ANSI_X3.4-1968", "none of LC_ALL, LC_CTYPE and LANG is set"},
        // A name from the environment reaches the terminal with its controls made harmless.
        {{"LC_ALL", "x\x1b]0;owned\x07y"}, std::nullopt, "LC_ALL names 'x?]0;owned?y'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.variable + "=" + c.locale.name);
        const auto note = localeNote(c.locale, c.charset);
        ASSERT_EQ(note.has_value(), c.named != nullptr) << note.value_or("");
        if (!note) continue;
        EXPECT_NE(note->find(c.named), std::string::npos) << *note;
        EXPECT_NE(note->find("UTF-8"), std::string::npos) << *note;
        EXPECT_EQ(note->find('\n'), std::string::npos) << *note;
    }
    EXPECT_TRUE(namesUtf8("en_GB.UTF-8@euro"));
    EXPECT_TRUE(namesUtf8("C.utf8"));
    EXPECT_FALSE(namesUtf8("C"));
    EXPECT_FALSE(namesUtf8("C.ISO-8859-1"));
}

// The three variables of one case, as the lookup the deciding function is given sees them.
const char* const* lookedUp = nullptr;  // LC_ALL, LC_CTYPE, LANG; null where unset
const char* lookUp(const char* variable) {
    const std::string v = variable;
    return v == "LC_ALL" ? lookedUp[0] : v == "LC_CTYPE" ? lookedUp[1] : v == "LANG" ? lookedUp[2]
                                                                                  : nullptr;
}

// LC_ALL before LC_CTYPE before LANG, each of them set, set empty or unset, whatever the shell
// that runs the tests has: an empty variable counts as unset.
TEST(Locale, TheVariablesDecideInTheirOrder) {
    const char* const Unset = nullptr;
    const struct { const char* values[3]; const char *variable, *name; } cases[] = {
        {{Unset, Unset, Unset}, "", ""},
        {{"all.UTF-8", Unset, Unset}, "LC_ALL", "all.UTF-8"},
        {{Unset, "ctype.UTF-8", Unset}, "LC_CTYPE", "ctype.UTF-8"},
        {{Unset, Unset, "lang.UTF-8"}, "LANG", "lang.UTF-8"},
        {{"all.UTF-8", "ctype.UTF-8", Unset}, "LC_ALL", "all.UTF-8"},
        {{"all.UTF-8", Unset, "lang.UTF-8"}, "LC_ALL", "all.UTF-8"},
        {{Unset, "ctype.UTF-8", "lang.UTF-8"}, "LC_CTYPE", "ctype.UTF-8"},
        {{"all.UTF-8", "ctype.UTF-8", "lang.UTF-8"}, "LC_ALL", "all.UTF-8"},
        {{"C", "ctype.UTF-8", "lang.UTF-8"}, "LC_ALL", "C"},
        {{"", "ctype.UTF-8", "lang.UTF-8"}, "LC_CTYPE", "ctype.UTF-8"},
        {{"", "", "lang.UTF-8"}, "LANG", "lang.UTF-8"},
        {{"", "", ""}, "", ""},
    };
    for (const auto& c : cases) {
        const auto shown = [](const char* v) { return v ? "'" + std::string(v) + "'" : "unset"; };
        lookedUp = c.values;
        const CharacterLocale got = characterLocale(lookUp);
        EXPECT_EQ(got.variable, c.variable);
        EXPECT_EQ(got.name, c.name) << "LC_ALL " << shown(c.values[0]) << ", LC_CTYPE "
                                    << shown(c.values[1]) << ", LANG " << shown(c.values[2]);
    }
    lookedUp = nullptr;
}

// Sets LC_ALL for one case and puts the old value back.
class LocaleVariable {
public:
    explicit LocaleVariable(const char* value) {
        if (const char* old = std::getenv("LC_ALL")) old_ = old;
        ::setenv("LC_ALL", value, 1);
    }
    ~LocaleVariable() {
        if (old_) ::setenv("LC_ALL", old_->c_str(), 1);
        else ::unsetenv("LC_ALL");
    }

private:
    std::optional<std::string> old_;
};

// The environment's locale, loaded only when its name does not say UTF-8; nothing of it stays in
// force afterwards, not even the character set.
TEST(Locale, TheEnvironmentsLocaleIsAskedAndTheCLocaleStays) {
    const struct {
        const char* locale;
        const char* named;  // in the note, or nullptr for no note
    } cases[] = {
        {"C.UTF-8", nullptr},
        {"xx_NOWHERE.UTF-8", nullptr},  // taken at its word, installed or not: nothing is loaded
        {"C", "ANSI_X3.4-1968"},
        {"POSIX", "ANSI_X3.4-1968"},
        {"C.ISO-8859-1", "not installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const LocaleVariable set(c.locale);
        const auto note = environmentLocaleNote();
        ASSERT_EQ(note.has_value(), c.named != nullptr) << note.value_or("");
        if (note) {
            EXPECT_NE(note->find(c.named), std::string::npos) << *note;
        }
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    }
}

} // namespace
} // namespace quorl
