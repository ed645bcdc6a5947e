// The pure parts of holding every console: which devices are virtual consoles, the SysRq
// setting's text, the kernel's command line, and the state file a killed lock leaves.
#include <gtest/gtest.h>

#include "platform/terminal/console_hold.h"

namespace quorl::consolehold {
namespace {

TEST(ConsoleHold, OnlyTheNumberedVirtualConsolesCount) {
    struct Case {
        unsigned major, minor;
        bool console;
    } cases[] = {
        {4, 1, true},   {4, 63, true},  // tty1, tty63
        {4, 0, false},                  // tty0: whichever is in front, not a console of its own
        {4, 64, false},                 // ttyS0 shares the major number
        {5, 0, false},  {5, 1, false},  // /dev/tty, /dev/console themselves
        {136, 1, false},                // a pseudo-terminal
    };
    for (const Case& c : cases)
        EXPECT_EQ(isVirtualConsole(c.major, c.minor), c.console) << c.major << ":" << c.minor;
}

TEST(ConsoleHold, SysrqSettingIsADecimalNumberAlone) {
    EXPECT_EQ(parseSysrq("438\n"), 438);
    EXPECT_EQ(parseSysrq("0"), 0);
    EXPECT_EQ(parseSysrq("1\n"), 1);
    for (const char* bad : {"", "\n", "-1\n", "438\n\n", " 438", "0x1b6", "438 ", "99999999"})
        EXPECT_EQ(parseSysrq(bad), std::nullopt) << bad;
}

TEST(ConsoleHold, CommandLineThatForcesSysrqOnIsSeen) {
    struct Case {
        const char* cmdline;
        bool forced;
    } cases[] = {
        {"quiet sysrq_always_enabled\n", true},
        {"sysrq_always_enabled", true},
        {"root=/dev/sda1 sysrq_always_enabled=1 quiet", true},
        {"sysrq_always_enabled=y", true},
        {"sysrq_always_enabled=0", false},
        {"sysrq_always_enabled=n\n", false},
        {"nosysrq_always_enabled", false},
        {"init=/bin/sysrq_always_enabled_not", false},
        {"quiet", false},
    };
    for (const Case& c : cases) EXPECT_EQ(sysrqForcedOn(c.cmdline), c.forced) << c.cmdline;
}

TEST(ConsoleHold, StateFileReadsBackAndRefusesAnythingElse) {
    for (const Saved& s : {Saved{438, 1234}, Saved{0, 1}, Saved{-1, 99}})
        EXPECT_EQ(parseState(stateText(s)), s);
    for (const char* bad : {"", "sysrq 438\n", "pid 12\n", "sysrq 438\npid 12",
                            "sysrq 438\npid 12\nextra 1\n", "sysrq 438\nsysrq 1\npid 2\n",
                            "sysrq x\npid 2\n", "sysrq 438\npid -2\n", "sysrq -2\npid 2\n"})
        EXPECT_EQ(parseState(bad), std::nullopt) << bad;
}

} // namespace
} // namespace quorl::consolehold
