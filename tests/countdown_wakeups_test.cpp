// The countdown blocks until a key or the alarm: each key wakes it once, whenever it comes, and
// the alarm still falls exactly on its pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/driver.h"
#include "screens/lock/lock_loop.h"
#include "support/memory_platform.h"
#include "settings/settings.h"

namespace quorl {
namespace {

// Counts the waits that really wait: each one that ends is a wake-up of the process.
class CountingClock : public Clock {
public:
    explicit CountingClock(Clock& inner) : inner_(inner) {}
    LocalTime now() override { return inner_.now(); }
    double monotonic() override { return inner_.monotonic(); }
    void pumpUntil(double deadline) override {
        // A deadline already reached makes no wait, so it is not counted.
        if (deadline > inner_.monotonic()) ++wakeUps;
        inner_.pumpUntil(deadline);
    }
    int wakeUps = 0;

private:
    Clock& inner_;
};

class CountingKeyboard : public Keyboard {
public:
    // The clock is taken as a CountingClock because both wrappers add to its one counter,
    // whichever of them the program waits through.
    CountingKeyboard(Keyboard& inner, CountingClock& clock) : inner_(inner), clock_(clock) {}
    Key presentAndPoll() override { return inner_.presentAndPoll(); }
    bool waitForKey(double deadline) override {
        // Taken before the wait, for afterwards the time may have reached the deadline and a real
        // wait would look like none.
        const bool waits = deadline > clock_.monotonic();
        const bool key = inner_.waitForKey(deadline);
        if (waits) ++clock_.wakeUps;
        return key;
    }

private:
    Keyboard& inner_;
    CountingClock& clock_;
};

struct Case {
    const char* what;
    std::vector<std::pair<double, std::string>> typed;  // (time, keys typed together)
    Step outcome;
    double endsAt;
    int wakeUps;
};

TEST(CountdownWakeUps, OneWakeUpPerKeyAndTheAlarmOnItsPass) {
    // The wake-ups are one per key plus one for the alarm: three blanks give 4, while q and w give
    // 2 because w ends the step. A key at 9.99 leaves the alarm at 10.0. 117 / 23 is about 5.087,
    // after the last wrong key at 5.01, so that alarm has its own wake-up.
    const Case cases[] = {
        {"nothing typed: one wake-up, the alarm", {}, Step::Alarm, 10.0, 1},
        {"blanks between passes", {{1.01, " "}, {2.5, " "}, {7.3, " "}}, Step::Alarm, 10.0, 4},
        {"control keys between passes", {{0.3, "\r"}, {9.99, "\t"}}, Step::Alarm, 10.0, 3},
        {"the unlock keys, taken the moment they come", {{4.01, "q"}, {6.02, "w"}},
         Step::Unlocked, 6.02, 2},
        {"three wrong keys: the alarm at the next pass", {{2.01, "a"}, {3.01, "b"}, {5.01, "c"}},
         Step::Alarm, 117.0 / 23, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPlatform mp;
        CountingClock clock(mp.clock);
        CountingKeyboard keyboard(mp.keyboard, clock);
        // The platform is put together by hand so that the program gets the two counting wrappers;
        // mp.platform would go round them.
        Platform platform{mp.console, keyboard, clock, mp.random,
                          mp.sound, mp.files, mp.terminalLock};
        Program p(platform);
        restoreDefaults(p.settings);
        p.settings[slot::timerSwitch] = "ON";
        p.settings[slot::timerSeconds] = "10";
        // Every key is queued with its time beforehand, since runStep returns only when the
        // countdown has ended.
        for (const auto& [at, keys] : c.typed) mp.keyboard.typeText(keys, at);
        const Step next = runStep(p, Step::LockLoop);
        EXPECT_EQ(next, c.outcome);
        EXPECT_NEAR(mp.clock.monotonic(), c.endsAt, 1e-9);
        EXPECT_EQ(clock.wakeUps, c.wakeUps);
    }
}

} // namespace
} // namespace quorl
