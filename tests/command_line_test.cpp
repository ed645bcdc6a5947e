// The command line: no arguments runs the lock; the two options print and stop; everything else
// is refused with status 2 before anything is touched.
#include <gtest/gtest.h>

#include <regex>

#include "app/command_line.h"

namespace quorl {
namespace {

TEST(CommandLine, NoArgumentsRunsTheLock) {
    const CommandLine line = parseCommandLine({});
    EXPECT_TRUE(line.run);
    EXPECT_EQ(line.out, "");
    EXPECT_EQ(line.err, "");
}

TEST(CommandLine, HelpNamesTheFilesTheKeysAndTheManual) {
    const CommandLine line = parseCommandLine({"--help"});
    EXPECT_FALSE(line.run);
    EXPECT_EQ(line.exitStatus, 0);
    EXPECT_EQ(line.err, "");
    for (const char* part : {"Usage: quorl", "quorl.dat", "log.alm", "\n  log ", "q and then w",
                             "man quorl", "--version"})
        EXPECT_NE(line.out.find(part), std::string::npos) << part;
    EXPECT_EQ(line.out.back(), '\n');
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    const CommandLine line = parseCommandLine({"--version"});
    EXPECT_FALSE(line.run);
    EXPECT_EQ(line.exitStatus, 0);
    EXPECT_EQ(line.out, std::string("quorl ") + QUORL_VERSION + "\n");
    EXPECT_TRUE(std::regex_match(line.out, std::regex("quorl [0-9]+\\.[0-9]+\\.[0-9]+\n")));
    EXPECT_EQ(line.err, "");
}

TEST(CommandLine, AnythingElseIsOneLineOnStandardErrorAndStatusTwo) {
    const struct { std::vector<std::string> args; const char* named; } cases[] = {
        {{"-h"}, "'-h'"},
        {{"--HELP"}, "'--HELP'"},
        {{"--help=1"}, "'--help=1'"},
        {{"-"}, "'-'"},
        {{"--"}, "'--'"},
        {{""}, "''"},
        {{"quorl.dat"}, "'quorl.dat'"},
        {{"--help", "extra"}, "'extra'"},
        {{"--version", "--help"}, "'--help'"},
        {{"x", "--help"}, "'x'"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        SCOPED_TRACE(c.named);
        EXPECT_FALSE(line.run);
        EXPECT_EQ(line.exitStatus, 2);
        EXPECT_EQ(line.out, "");
        EXPECT_NE(line.err.find(c.named), std::string::npos) << line.err;
        EXPECT_NE(line.err.find("--help"), std::string::npos) << line.err;
        EXPECT_EQ(line.err.find('\n'), line.err.size() - 1) << "one line: " << line.err;
    }
}

} // namespace
} // namespace quorl
