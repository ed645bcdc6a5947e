// The command line: no arguments runs the lock; -C names where; the options that print do so and
// stop; everything else is refused with status 2 before anything is touched. The locale note
// asks only for the character set and leaves the C locale in place.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <regex>

#include "app/command_line.h"

namespace quorl {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, NoArgumentsRunsTheLockHere) {
    const CommandLine line = parseCommandLine({});
    EXPECT_EQ(line.action, Action::Lock);
    EXPECT_TRUE(line.directories.empty());
    EXPECT_EQ(line.out, "");
    EXPECT_EQ(line.err, "");
}

TEST(CommandLine, HelpNamesTheFilesTheKeysTheOptionsAndTheManual) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const CommandLine line = parseCommandLine({option});
        EXPECT_EQ(line.action, Action::Print);
        EXPECT_EQ(line.exitStatus, 0);
        EXPECT_EQ(line.err, "");
        for (const char* part :
             {"Usage: quorl", "quorl.dat", "log.alm", "\n  log ", "q and then w", "man quorl",
              "--version", "-V", "-C, --directory DIR", "--test-sound", "UTF-8", "80x25",
              "the terminal is\nclosed or the program is killed",
              "title, \"Quorl Ver-5\", is the screen's own text, not the\nversion",
              "\n  --   ", "any order"})
            EXPECT_NE(line.out.find(part), std::string::npos) << part;
        EXPECT_EQ(line.out.find("restarted"), std::string::npos);
        EXPECT_EQ(line.out.back(), '\n');
        std::size_t widest = 0;
        for (std::size_t at = 0, next; at < line.out.size(); at = next + 1) {
            next = line.out.find('\n', at);
            widest = std::max(widest, next - at);
        }
        EXPECT_LE(widest, 79u) << "fits an 80-column terminal";
    }
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const CommandLine line = parseCommandLine({option});
        EXPECT_EQ(line.action, Action::Print);
        EXPECT_EQ(line.exitStatus, 0);
        EXPECT_EQ(line.out, std::string("quorl ") + QUORL_VERSION + "\n");
        EXPECT_TRUE(std::regex_match(line.out, std::regex("quorl [0-9]+\\.[0-9]+\\.[0-9]+\n")));
        EXPECT_EQ(line.err, "");
    }
}

TEST(CommandLine, DirectoriesInEveryFormAndInTheirOrder) {
    using Dirs = std::vector<std::string>;
    const struct {
        std::vector<std::string> args;
        Action action;
        Dirs dirs;
    } cases[] = {
        {{"-C", "/srv/lock"}, Action::Lock, {"/srv/lock"}},
        {{"--directory", "a b"}, Action::Lock, {"a b"}},
        {{"--directory=rel/dir"}, Action::Lock, {"rel/dir"}},
        {{"-Cdir"}, Action::Lock, {"dir"}},
        {{"-C", "a", "-C", "b"}, Action::Lock, {"a", "b"}},
        {{"-C", "--help"}, Action::Lock, {"--help"}},  // the option's argument, as make takes it
        {{"-C", ""}, Action::Lock, {""}},              // refused when it is changed to
        {{"--test-sound"}, Action::TestSound, {}},
        {{"-C", "d", "--test-sound"}, Action::TestSound, {"d"}},
        {{"--test-sound", "-C", "d"}, Action::TestSound, {"d"}},
        {{"-C", "a", "--test-sound", "-C", "b"}, Action::TestSound, {"a", "b"}},
        // -- ends the options, with nothing after it.
        {{"--"}, Action::Lock, {}},
        {{"-C", "d", "--"}, Action::Lock, {"d"}},
        {{"--test-sound", "--"}, Action::TestSound, {}},
        {{"-C", "--"}, Action::Lock, {"--"}},  // the option's argument, not the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.directories, c.dirs);
        EXPECT_EQ(line.out, "");
        EXPECT_EQ(line.err, "");
    }
    // Help and version print whatever directory is named: they touch no file.
    EXPECT_EQ(parseCommandLine({"-C", "/nonexistent", "-h"}).action, Action::Print);
}

TEST(CommandLine, AllConsolesGoesWithTheLockAndReleaseStandsAlone) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        bool all;
    } cases[] = {
        {{"-a"}, Action::Lock, true},
        {{"--all"}, Action::Lock, true},
        {{"-C", "/tmp", "-a"}, Action::Lock, true},
        {{"-a", "-C", "/tmp"}, Action::Lock, true},
        {{}, Action::Lock, false},
        {{"--release-consoles"}, Action::ReleaseConsoles, false},
        {{"--release-consoles", "--help"}, Action::Print, false},  // refused: two actions
        {{"--test-sound", "--release-consoles"}, Action::Print, false},
        {{"-all"}, Action::Print, false},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.args);
        EXPECT_EQ(line.allConsoles, c.all) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, AnythingElseIsOneLineOnStandardErrorAndStatusTwo) {
    const struct { std::vector<std::string> args; const char* named; } cases[] = {
        {{"-x"}, "'-x'"},
        {{"--HELP"}, "'--HELP'"},
        {{"--help=1"}, "'--help=1'"},
        {{"-c", "dir"}, "'-c'"},
        {{"-hV"}, "'-hV'"},
        {{"--test-sound=1"}, "'--test-sound=1'"},
        {{"-"}, "'-'"},
        {{"--", "--"}, "'--'"},
        {{"--", "-h"}, "'-h'"},  // after --, nothing is an option
        {{"--", "quorl.dat"}, "'quorl.dat'"},
        {{"-C", "d", "--", "--test-sound"}, "'--test-sound'"},
        {{""}, "''"},
        {{"quorl.dat"}, "'quorl.dat'"},
        {{"--help", "extra"}, "'extra'"},
        {{"--version", "--help"}, "'--help'"},
        {{"-h", "-V"}, "'-V'"},
        {{"--test-sound", "--test-sound"}, "'--test-sound'"},
        {{"--test-sound", "--version"}, "'--version'"},
        {{"x", "--help"}, "'x'"},
        {{"-C"}, "'-C' needs a directory"},
        {{"-C", "a", "--directory"}, "'--directory' needs a directory"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        SCOPED_TRACE(c.named);
        EXPECT_EQ(line.action, Action::Print);
        EXPECT_EQ(line.exitStatus, 2);
        EXPECT_EQ(line.out, "");
        EXPECT_NE(line.err.find(c.named), std::string::npos) << line.err;
        EXPECT_NE(line.err.find("--help"), std::string::npos) << line.err;
        EXPECT_EQ(line.err.find('\n'), line.err.size() - 1) << "one line: " << line.err;
    }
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
        const auto note = localeNote();
        ASSERT_EQ(note.has_value(), c.named != nullptr) << note.value_or("");
        if (note) {
            EXPECT_NE(note->find(c.named), std::string::npos) << *note;
        }
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    }
}

} // namespace
} // namespace quorl
