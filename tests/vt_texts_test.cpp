// The texts of the virtual consoles' hold, parsed without a system call: which devices are
// vts, the SysRq setting, the kernel's command line, and the two state files a killed lock
// leaves for quorl --release-consoles.
#include <gtest/gtest.h>

#include "system/terminal/tty_node.h"
#include "system/vt/texts.h"

namespace quorl::vt {
namespace {

TEST(VtTexts, OnlyTheNumberedVirtualConsolesCount) {
    struct Case {
        unsigned major, minor;
        bool vt;
    } cases[] = {
        {4, 1, true},   {4, 63, true},  // tty1, tty63
        {4, 0, false},                  // tty0: whichever is in front, not a vt of its own
        {4, 64, false},                 // ttyS0 shares the major number
        {5, 0, false},  {5, 1, false},  // /dev/tty, /dev/console themselves
        {136, 1, false},                // a pseudo-terminal
    };
    for (const Case& c : cases)
        EXPECT_EQ(isVirtualConsole(c.major, c.minor), c.vt) << c.major << ":" << c.minor;
}

TEST(VtTexts, SysrqSettingIsADecimalNumberAlone) {
    EXPECT_EQ(parseSysrq("438\n"), 438);
    EXPECT_EQ(parseSysrq("0"), 0);
    EXPECT_EQ(parseSysrq("1\n"), 1);
    for (const char* bad : {"", "\n", "-1\n", "438\n\n", " 438", "0x1b6", "438 ", "99999999"})
        EXPECT_EQ(parseSysrq(bad), std::nullopt) << bad;
}

TEST(VtTexts, CommandLineThatForcesSysrqOnIsSeen) {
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

TEST(VtTexts, HoldStateReadsBackAndRefusesAnythingElse) {
    // The bytes themselves: a lock of another version reads them, and the pid's width keeps a
    // text written over a dead lock's as long as it (4194304, the largest pid, is 7 digits).
    EXPECT_EQ(holdStateText(HoldState{438, 1234}), "sysrq 438\npid 0001234\n");
    EXPECT_EQ(holdStateText(HoldState{-1, 4194304}), "sysrq -1\npid 4194304\n");
    EXPECT_EQ(parseHoldState("sysrq 438\npid 0001234\n"), (HoldState{438, 1234}));
    for (const HoldState& s : {HoldState{438, 1234}, HoldState{0, 1}, HoldState{-1, 99}})
        EXPECT_EQ(parseHoldState(holdStateText(s)), s);
    for (const char* bad : {"", "sysrq 438\n", "pid 12\n", "sysrq 438\npid 12",
                            "sysrq 438\npid 12\nextra 1\n", "sysrq 438\nsysrq 1\npid 2\n",
                            "sysrq x\npid 2\n", "sysrq 438\npid -2\n", "sysrq -2\npid 2\n"})
        EXPECT_EQ(parseHoldState(bad), std::nullopt) << bad;
}

// What a lock that died holding the vts saved is what goes back, not the 0 it left.
TEST(VtTexts, TheSettingSavedByALockThatDiedIsTheOneKept) {
    EXPECT_EQ(stateAtTake(HoldState{438, 77}, 0, 5), (HoldState{438, 5}));
    EXPECT_EQ(stateAtTake(HoldState{-1, 77}, 0, 5), (HoldState{-1, 5}));
    EXPECT_EQ(stateAtTake(std::nullopt, 438, 5), (HoldState{438, 5}));
}

// The new vt's file is read back by --release-consoles as root, which frees the vt it names and
// switches to the other: only two real vts apart and a real pid pass, the whole text or nothing.
TEST(VtTexts, NewVtStateReadsBackAndRefusesAnythingElse) {
    EXPECT_EQ(newVtStateText(NewVtState{1, 7, 1234}), "from 1\nto 7\npid 1234\n");
    for (const NewVtState& s : {NewVtState{1, 7, 1234}, NewVtState{63, 1, 1}})
        EXPECT_EQ(parseNewVtState(newVtStateText(s)), s);
    for (const char* bad : {"", "from 1\nto 7\n", "from 1\nto 7\npid 12", "to 7\nfrom 1\npid 2\n",
                            "from 1\nto 7\npid 2\nextra\n", "from 0\nto 7\npid 2\n",
                            "from 1\nto 64\npid 2\n", "from 3\nto 3\npid 2\n",
                            "from 1\nto 7\npid 0\n", "from 1\nto 7\npid -2\n",
                            "from  1\nto 7\npid 2\n", "from 1x\nto 7\npid 2\n"})
        EXPECT_EQ(parseNewVtState(bad), std::nullopt) << bad;
}

} // namespace
} // namespace quorl::vt
