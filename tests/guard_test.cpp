// The guard's decisions: which endings of the lock's process start it again and which end the
// run, what it takes from a page a crashed lock may have scribbled on, its line after the run;
// and the lock started again on the in-memory platform, going on from the progress it is given.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>

#include "harness.h"
#include "system/terminal/guard.h"
#include "system/terminal/saved_terminal.h"

namespace quorl {
namespace {

using guard::Ending;
using guard::Verdict;
using test::Machine;

TEST(GuardVerdict, WhichEndingsStartTheLockAgain) {
    using T = guard::TerminalState;
    const struct {
        Ending ending;
        bool unlocked;
        T terminal;
        Verdict verdict;
    } cases[] = {
        // Locked, every death and every exit starts it again: only the unlock ends a run.
        {{true, SIGSEGV}, false, T::Held, Verdict::Restart},
        {{true, SIGKILL}, false, T::Held, Verdict::Restart},
        {{true, SIGABRT}, false, T::Held, Verdict::Restart},
        {{true, SIGBUS}, false, T::Held, Verdict::Restart},
        {{false, 1}, false, T::Held, Verdict::Restart},  // a failure that escaped the screens
        {{false, 0}, false, T::Held, Verdict::Restart},  // no lock ends well while locked
        // The terminal gone, or another group's for good: nobody to hold it from, or no lock
        // screen to paint over a terminal the lock does not read, whatever the state.
        {{false, 129}, false, T::Gone, Verdict::End},
        {{true, SIGKILL}, false, T::Gone, Verdict::End},
        {{false, 129}, true, T::Gone, Verdict::End},
        {{false, 1}, false, T::Taken, Verdict::End},
        {{true, SIGKILL}, false, T::Taken, Verdict::End},
        // After the unlock the run ends as its process did; a death may have left it raw.
        {{false, 0}, true, T::Held, Verdict::End},
        {{false, 143}, true, T::Held, Verdict::End},
        {{true, SIGSEGV}, true, T::Held, Verdict::RestoreAndEnd},
        {{true, SIGKILL}, true, T::Held, Verdict::RestoreAndEnd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guard::judge(c.ending, c.unlocked, c.terminal), c.verdict)
            << (c.ending.signalled ? "signal " : "status ") << c.ending.code << " unlocked "
            << c.unlocked << " terminal " << static_cast<int>(c.terminal);
}

TEST(GuardVerdict, TheRunEndsWithTheStatusOfItsLastProcess) {
    EXPECT_EQ((Ending{true, SIGKILL}).status(), 137);
    EXPECT_EQ((Ending{true, SIGSEGV}).status(), 139);
    EXPECT_EQ((Ending{false, 0}).status(), 0);
    EXPECT_EQ((Ending{false, 129}).status(), 129);
}

guard::Page pageOf(const LockProgress& progress, bool locked = true) {
    guard::Page page{};
    guard::publish(page, progress);
    guard::publishLocked(page, locked);
    return page;
}

TEST(GuardPage, OnlyItsMarkSaysUnlocked) {
    EXPECT_TRUE(guard::unlockedIn(pageOf({}, false)));
    EXPECT_FALSE(guard::unlockedIn(pageOf({}, true)));
    guard::Page page = pageOf({}, false);
    for (std::uint64_t scribble : {std::uint64_t{0}, std::uint64_t{1}, ~std::uint64_t{0},
                                   guard::UnlockedMark ^ 1, guard::RecordedMark}) {
        page.unlocked = scribble;
        EXPECT_FALSE(guard::unlockedIn(page)) << std::hex << scribble;
    }
}

// What the guard knows after a death: never less than before, whatever the page holds.
TEST(GuardPage, WhatItTakesOnlyMakesTheLockStricter) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto scribbled = [](int keys, std::uint32_t alarm, std::uint64_t recorded, double due) {
        guard::Page page{};
        page.wrongKeys = keys;
        page.alarm = alarm;
        page.recorded = recorded;
        page.alarmDue = due;
        return page;
    };
    const struct {
        const char* what;
        LockProgress known;
        guard::Page page;
        LockProgress want;
    } cases[] = {
        {"the first death", {}, pageOf({2, 40.5, false, false}), {2, 40.5, false, false}},
        {"fewer keys than known", {2, 0, false, false}, pageOf({0, 0, false, false}),
         {2, 0, false, false}},
        {"a third key", {2, 0, false, false}, pageOf({3, 0, false, false}), {3, 0, true, false}},
        {"a negative count", {1, 0, false, false}, scribbled(-7, 0, 0, 0), {1, 0, false, false}},
        {"a huge count", {}, scribbled(1 << 30, 0, 0, 0), {3, 0, true, false}},
        {"the alarm raised", {}, pageOf({0, 0, true, false}), {0, 0, true, false}},
        {"any alarm word", {}, scribbled(0, 0xdeadbeef, 0, 0), {0, 0, true, false}},
        {"the alarm known, none told", {0, 0, true, true}, pageOf({}), {0, 0, true, true}},
        {"recorded", {0, 0, true, false}, pageOf({0, 0, true, true}), {0, 0, true, true}},
        {"a stray recorded word", {0, 0, true, false}, scribbled(0, 1, 1, 0),
         {0, 0, true, false}},
        {"a sooner end", {0, 50, false, false}, pageOf({0, 20, false, false}),
         {0, 20, false, false}},
        {"a later end", {0, 20, false, false}, pageOf({0, 50, false, false}),
         {0, 20, false, false}},
        {"no end told", {0, 20, false, false}, pageOf({}), {0, 20, false, false}},
        {"an end that is no number", {0, 20, false, false}, scribbled(0, 0, 0, nan),
         {0, 20, false, false}},
        {"an end never", {0, 20, false, false}, scribbled(0, 0, 0, inf), {0, 20, false, false}},
        {"a negative end", {0, 20, false, false}, scribbled(0, 0, 0, -5), {0, 20, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(guard::stricter(c.known, c.page), c.want) << c.what;
}

// The guard's state over its execs: what goes in comes out, and only what one of its own
// wrote is taken for a handoff (a resumed guard trusts it with the terminal and the lock's pid).
guard::Handoff sampleHandoff() {
    guard::Handoff h;
    h.mask = 0x8000000000000001ULL;
    h.lastStart = 1234.5;
    h.alarmDue = 1299.25;
    h.wrongKeys = 2;
    h.alarm = 1;
    h.recorded = 1;
    h.in = 3;
    h.out = 4;
    h.owned = 1;
    h.pageFd = 5;
    h.exeFd = 6;
    h.child = 424242;
    h.restarts = 7;
    h.lastSignalled = 1;
    h.lastCode = SIGSEGV;
    h.nodeMode = 0620;
    h.inFlags = 02;
    h.outFlags = 04002;
    h.found.iflag = 0x500;
    h.found.cc[6] = 1;
    h.found.cc[18] = 0x7f;
    return h;
}

TEST(GuardHandoff, CarriesEveryFieldOverTheExec) {
    const guard::Handoff h = sampleHandoff();
    char text[guard::HandoffChars + 1];
    guard::encodeHandoff(h, text);
    ASSERT_EQ(std::strlen(text), guard::HandoffChars);
    guard::Handoff back;
    ASSERT_TRUE(guard::decodeHandoff(text, back));
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(GuardHandoff, TakesNothingButAWholeHandoff) {
    char good[guard::HandoffChars + 1];
    guard::encodeHandoff(sampleHandoff(), good);
    const std::string whole = good;
    std::string upper = whole;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string badMark = whole;
    badMark[0] = badMark[0] == '0' ? '1' : '0';
    std::string gap = whole;
    gap[40] = ' ';
    const std::string cases[] = {
        "", "0", whole.substr(0, whole.size() - 1), whole + "0", whole + " ", upper, badMark, gap,
        "--help", std::string(guard::HandoffChars, 'f'),
    };
    for (const std::string& text : cases) {
        guard::Handoff h = sampleHandoff();
        h.child = 1;
        EXPECT_FALSE(guard::decodeHandoff(text.c_str(), h)) << text;
        EXPECT_EQ(h.child, 1) << "changed by a refused text: " << text;
    }
}

TEST(GuardHandoff, TheLocksWaitStatusInDecimal) {
    for (int status : {0, 1, SIGKILL, SIGSEGV | 0x80, 0x100, 0x8100, 0xffff, -1}) {
        char text[16];
        guard::decimalOf(status, text);
        int back = 12345;
        EXPECT_TRUE(guard::parseStatus(text, back)) << text;
        EXPECT_EQ(back, status) << text;
    }
    for (const char* bad : {"", "-", "-2", "--1", "12a", " 1", "65536", "99999999999999999999"}) {
        int back = 7;
        EXPECT_FALSE(guard::parseStatus(bad, back)) << bad;
        EXPECT_EQ(back, 7) << bad;
    }
}

// The waiting program keeps the terminal raw between two locks from the modes in the kernel's
// layout: the same modes as the handover's raw mode, from whatever modes were found.
TEST(GuardHandoff, TheWaitingProgramsRawModeIsTheHandovers) {
    termios cooked{};
    cooked.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_cflag = CS7 | PARENB | CREAD | HUPCL;
    cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL;
    cooked.c_cc[VMIN] = 0;
    cooked.c_cc[VTIME] = 5;
    cooked.c_cc[VINTR] = 3;
    cfsetospeed(&cooked, B38400);
    cfsetispeed(&cooked, B38400);
    termios all{};
    all.c_iflag = all.c_oflag = all.c_lflag = ~tcflag_t{0};
    all.c_cflag = ~tcflag_t{0} & ~static_cast<tcflag_t>(CBAUD | CBAUDEX);
    termios none{};
    const struct {
        const char* what;
        termios found;
    } cases[] = {{"cooked", cooked}, {"every flag", all}, {"no flag", none},
                 {"already raw", handover::rawModes(cooked)}};
    for (const auto& c : cases) {
        const termios want = handover::rawModes(c.found);
        const termios got = guard::termiosOf(guard::rawModesOf(guard::kernelModesOf(c.found)));
        EXPECT_EQ(got.c_iflag, want.c_iflag) << c.what;
        EXPECT_EQ(got.c_oflag, want.c_oflag) << c.what;
        EXPECT_EQ(got.c_cflag, want.c_cflag) << c.what;
        EXPECT_EQ(got.c_lflag, want.c_lflag) << c.what;
        for (int i = 0; i < 19; ++i) EXPECT_EQ(got.c_cc[i], want.c_cc[i]) << c.what << " cc " << i;
    }
}

// The lock started again goes on from what it is given.
std::vector<std::string> countdownSettings(const char* seconds) {
    return test::settingsWith({{slot::timerSeconds, seconds}, {slot::timerSwitch, "on"}});
}

// The moment the alarm was raised, as the lock tells it; -1 when it never was.
double alarmMoment(Machine& m) {
    double at = -1;
    m.terminalLock.onKeep = [&](const LockProgress& p) {
        if (p.alarm && at < 0) at = m.clock.monotonic();
    };
    m.run(100);
    return at;
}

TEST(GuardResume, TheCountdownGoesOnToTheEndItHad) {
    const struct {
        const char* what;
        double due;
        double alarmAt;
    } cases[] = {
        {"a fresh one", 0, 30},
        {"five seconds left", 5, 5},
        {"over already", 1e-9, 0},
        {"a later end than a fresh one's", 500, 30},
    };
    for (const auto& c : cases) {
        Machine m;
        m.withSettings(countdownSettings("30"));
        m.resume.alarmDue = c.due;
        EXPECT_NEAR(alarmMoment(m), c.alarmAt, 1e-6) << c.what;
        EXPECT_EQ(m.file("log.alm").size(), 37u) << c.what;
    }
}

// The countdown's keys still take a pass each after the resume, and the end stays where it was.
TEST(GuardResume, KeysInAResumedCountdownDoNotMoveItsEnd) {
    Machine m;
    m.withSettings(countdownSettings("30"));
    m.resume.alarmDue = 10;
    m.keyboard.typeText("  ", 2);  // blanks: ignored in countdown mode
    EXPECT_NEAR(alarmMoment(m), 10, 1e-6);
}

TEST(GuardResume, TheWrongKeysAndTheAlarmGoOn) {
    const struct {
        const char* what;
        LockProgress resume;
        const char* keys;
        std::size_t records;  // bytes of log.alm
        bool alarm;
    } cases[] = {
        {"two wrong keys, then one", {2, 0, false, false}, "x", 37, true},
        {"one wrong key, then one", {1, 0, false, false}, "x", 0, false},
        {"three wrong keys", {3, 0, false, false}, "", 37, true},
        {"the alarm, recorded", {0, 0, true, true}, "", 0, true},
        {"the alarm, not recorded yet", {0, 0, true, false}, "", 37, true},
    };
    for (const auto& c : cases) {
        Machine m;  // the defaults: idle mode
        m.resume = c.resume;
        m.keyboard.typeText(c.keys, 1);
        m.run(10);
        EXPECT_EQ(m.file("log.alm").size(), c.records) << c.what;
        EXPECT_EQ(m.console.rowText(10).substr(33, 13) == "ACCESS DENIED", c.alarm) << c.what;
    }
}

// The unlock keys still unlock a lock started again, and a fresh run tells its progress as the
// guard needs it: the count as it grows, the countdown's end, the alarm and its record.
TEST(GuardResume, TheOwnersKeysUnlockAndTheProgressIsTold) {
    Machine m;
    m.resume = {1, 0, false, false};
    m.keyboard.typeText("qw", 1);
    m.keyboard.type("n", 2);
    m.run(10);
    EXPECT_TRUE(m.ended);

    Machine c;
    c.withSettings(countdownSettings("30"));
    c.keyboard.typeText("ab", 1);
    c.run(100);
    const std::vector<LockProgress> want = {
        {0, 0, false, false},  // a new lock loop: nothing counted yet
        {0, 30, false, false},  // the countdown under way
        {1, 30, false, false},
        {2, 30, false, false},
        {2, 30, true, false},  // the alarm, before its record
        {2, 30, true, true},
    };
    EXPECT_EQ(c.terminalLock.kept, want);
}

} // namespace
} // namespace quorl
