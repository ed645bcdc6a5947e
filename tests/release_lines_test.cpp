// The lines of quorl --release-consoles, run as root from another login after a lock was
// killed: each outcome said in its own words, and a failure's exit status 1.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/release_lines.h"

namespace quorl {
namespace {

// Builds hand-filled results of a release and checks the exact text and exit status that the two
// report functions make of them, so no console is touched and no root is needed. This helper sets
// every fact whatever the outcome, and a test then changes only what its case is about. The tables
// compare whole lines, so a fact that does not belong to an outcome shows up as a mismatch.
HoldReleased released(HoldReleased::Outcome outcome) {
    HoldReleased r;
    r.outcome = outcome;
    r.stateFile = "/run/quorl/consoles";
    r.sysrqPath = "/proc/sys/kernel/sysrq";
    // Set even where it must stay unsaid: 438 is expected for SysrqSetBack and SysrqNotSetBack,
    // but NoSysrqSaved has to leave it out.
    r.sysrq = 438;
    // Read as "Permission denied" in the SwitchingLocked and SysrqNotSetBack lines; the other
    // outcomes carry it too and must not mention it.
    r.error = EACCES;
    return r;
}

TEST(ReleaseLines, EachOutcomeOfTheHoldIsSaid) {
    using Outcome = HoldReleased::Outcome;
    HoldReleased held = released(Outcome::Refused);
    held.why = "the consoles are held by a running lock (process 77, as /run/quorl/consoles says)";
    // Adds the advice "; unlock it or kill it first" after the reason. The distrusted case is
    // Refused as well but leaves this unset, so its line ends with the reason alone.
    held.heldByLock = true;
    HoldReleased distrusted = released(Outcome::Refused);
    distrusted.why = "the state directory /run/quorl has mode 0777: its group or others could "
                     "change the way back; it must be 0700";
    HoldReleased alreadyOn = released(Outcome::SysrqSetBack);
    // Turns "kernel messages back on the console" into "were on the console already"; the status
    // stays 0.
    alreadyOn.messagesWereOn = true;
    const struct {
        HoldReleased facts;
        const char* lines;
        int status;
    } cases[] = {
        {held, "quorl --release-consoles: the consoles are held by a running lock (process 77, "
               "as /run/quorl/consoles says); unlock it or kill it first\n", 1},
        {distrusted, "quorl --release-consoles: the state directory /run/quorl has mode 0777: its "
                     "group or others could change the way back; it must be 0700\n", 1},
        {released(Outcome::SwitchingLocked), "quorl --release-consoles needs root on a machine "
                                             "with virtual consoles: Permission denied\n", 1},
        {released(Outcome::NothingSaved), "quorl: no hold of a lock was saved in "
                                          "/run/quorl/consoles: console switching is unlocked, "
                                          "kernel messages back on the console, SysRq left as it "
                                          "is\n", 0},
        {released(Outcome::NoSysrqSaved), "quorl: console switching unlocked, kernel messages "
                                          "back on the console; no SysRq setting was saved in "
                                          "/run/quorl/consoles, it stays as it is\n", 0},
        {released(Outcome::SysrqNotSetBack), "quorl: console switching unlocked, but "
                                             "/proc/sys/kernel/sysrq could not be set back to "
                                             "438: Permission denied\n", 1},
        {released(Outcome::SysrqSetBack), "quorl: console switching unlocked, kernel messages "
                                          "back on the console, SysRq set back to 438\n", 0},
        {alreadyOn, "quorl: console switching unlocked, kernel messages were on the console "
                    "already, SysRq set back to 438\n", 0},
    };
    for (const auto& c : cases) {
        const ReleaseReport report = reportHoldReleased(c.facts);
        EXPECT_EQ(report.lines, c.lines);
        // The expected line is printed with a wrong status, as the loop itself does not name the
        // case.
        EXPECT_EQ(report.status, c.status) << c.lines;
    }
}

// With the first flag false the report is empty and the status 0, so nothing is printed. With it
// true, the second flag chooses between the freed line and the failure, where EBUSY gives the
// closing words and the status is 1.
TEST(ReleaseLines, TheNewVtIsSaidOnlyWhenALockLeftOne) {
    const struct {
        NewVtReleased facts;
        const char* lines;
        int status;
    } cases[] = {
        {{false, false, 0, 0, 0}, "", 0},
        {{true, true, 1, 7, 0}, "quorl: tty1 in front again, tty7 freed\n", 0},
        {{true, false, 1, 7, EBUSY},
         "quorl: tty7, which a killed lock took, could not be freed: Device or resource busy\n", 1},
    };
    for (const auto& c : cases) {
        const ReleaseReport report = reportNewVtReleased(c.facts);
        EXPECT_EQ(report.lines, c.lines);
        EXPECT_EQ(report.status, c.status) << c.lines;
    }
}

} // namespace
} // namespace quorl
