// The command line: no arguments runs the lock; -C names where; the options that print do so and
// stop; everything else is refused with status 2 before anything is touched.
#include <gtest/gtest.h>

#include <regex>

#include "app/command_line.h"

namespace quorl {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, NoArgumentsRunsTheLockHere) {
    // The list holds the arguments alone, without the program's name, so an empty one stands for a
    // bare run.
    const CommandLine line = parseCommandLine({});
    EXPECT_EQ(line.action, Action::Lock);
    EXPECT_TRUE(line.directories.empty());
    EXPECT_EQ(line.out, "");
    EXPECT_EQ(line.err, "");
}

// The help is checked by phrases instead of as a whole, so its wording can change around them. A
// phrase with a line feed inside also pins where the text wraps: moving the break in "only\nthe
// second key decides" fails the test even when the words stay the same.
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
              "the terminal is closed or the program is killed from another terminal",
              "only\nthe second key decides", "in the countdown both must be right",
              "title, \"Quorl Ver-5\", is the screen's own text, not the\nversion",
              "\n  --   ", "any order"})
            EXPECT_NE(line.out.find(part), std::string::npos) << part;
        EXPECT_EQ(line.out.find("restarted"), std::string::npos);
        EXPECT_EQ(line.out.back(), '\n');
        std::size_t widest = 0;
        // Each turn takes one line: next stops at its line feed, next - at is the length without
        // it, and at moves to the byte after. For "ab\nabcd\n" the lengths are 2 and 4, and the
        // loop ends with at equal to the size, 8. It counts on the closing line feed checked
        // above.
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
        // The check above ties the text to QUORL_VERSION; this one tests the form of the macro
        // itself. regex_match has to cover the whole text, so a suffix as in 1.2.3-rc would fail.
        EXPECT_TRUE(std::regex_match(line.out, std::regex("quorl [0-9]+\\.[0-9]+\\.[0-9]+\n")));
        EXPECT_EQ(line.err, "");
    }
}

TEST(CommandLine, DirectoriesInEveryFormAndInTheirOrder) {
    using Dirs = std::vector<std::string>;
    // Directories are expected as a list in the order typed, a repeated -C adding to it instead of
    // replacing the earlier one. Each text is passed on as it stands, so a relative path, an empty
    // text and even "--help" or "--" come through unchanged after -C.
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
    // The default for fresh lets a row of three values expect no new console. -n alone expects all
    // as well, because asking for a new console sets allConsoles too. Short options cannot be
    // joined, so -na is refused.
    struct Case {
        std::vector<std::string> args;
        Action action;
        bool all;
        bool fresh = false;  // a new console
    } cases[] = {
        {{"-a"}, Action::Lock, true},
        {{"-n"}, Action::Lock, true, true},
        {{"--new-console", "-C", "/etc/quorl"}, Action::Lock, true, true},
        {{"-a", "-n"}, Action::Lock, true, true},
        {{"-n", "--test-sound"}, Action::TestSound, true, true},
        {{"--new-console=1"}, Action::Print, false},
        {{"-na"}, Action::Print, false},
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
        // A refusal has the same action as help, Action::Print, and leaves both flags false here;
        // the exit status that tells the two apart is checked in the next test.
        EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.args);
        EXPECT_EQ(line.allConsoles, c.all) << testing::PrintToString(c.args);
        EXPECT_EQ(line.newConsole, c.fresh) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, AnythingElseIsOneLineOnStandardErrorAndStatusTwo) {
    // named is the piece of the message that points at the first argument that cannot be accepted:
    // 'x' in x --help, but '-V' in -h -V, where -h is valid until a second action follows it.
    // After -- even a known option is refused, and so is a second --.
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
        // The first line feed found must be the last byte, which proves both that the line is
        // ended and that no second one follows.
        EXPECT_EQ(line.err.find('\n'), line.err.size() - 1) << "one line: " << line.err;
    }
}

} // namespace
} // namespace quorl
