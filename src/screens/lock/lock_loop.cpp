// The lock loop: the first-key wait (countdown passes, frozen countdown, or idle with the moving
// prompt), then the second-key wait. It waits until a key or the next thing due; never spins.
#include "screens/lock/lock_loop.h"

#include <algorithm>
#include <utility>

#include "core/box.h"
#include "text/text.h"
#include "platform/error.h"
#include "platform/rounding.h"

namespace quorl {

namespace {

constexpr double IdlePeriod = 120.0;
constexpr const char* PromptTone = "l12b";

struct UnlockSequence {
    UnlockKey first, second;
};

Step secondKeyWait(Program& program, const UnlockKey& second) {
    Keyboard& kb = program.io.keyboard;
    for (;;) {
        const Key key = kb.presentAndPoll();
        if (program.lock.wrongKeyCount > 2) return Step::Alarm;
        if (!isAtOrAboveBlank(key)) {
            if (key.empty()) kb.waitForKey(Forever);
            continue;
        }
        if (second.matches(key)) {
            program.wrongKeysBeforeUnlock += program.lock.wrongKeys;
            return Step::Unlocked;
        }
        ++program.lock.wrongKeyCount;
        ++program.lock.wrongKeys;
        keepProgress(program);
    }
}

// A countdown that a failure or a crash cut short goes on to the end it had (sooner than a new
// one's), from the pass it has reached. Cold: only a lock started again, or going on after a
// failure, runs it.
[[gnu::cold]] [[gnu::noinline]] double resumedPass(CountdownGrid& grid, float seconds,
                                                   double due, double now) {
    grid = CountdownGrid(seconds, now - (grid.timeOf(grid.alarmPass()) - due));
    return std::max(0.0, grid.passAt(now));
}

// When a poll finds nothing, the passes up to the next key (or the alarm) are skipped, not run.
// The pass a key wakes the loop for runs at once, so a key costs one wake-up; keys typed ahead
// and the alarm wait for their passes' moments, which keeps one key per pass and the countdown
// exact.
Step countdownWait(Program& program, const UnlockSequence& unlock) {
    Clock& clock = program.io.clock;
    Keyboard& kb = program.io.keyboard;
    LockState& st = program.lock;
    const bool counting = timerSwitchIs(program.settings, "ON");
    // The countdown runs from the moment the lock screen is on the terminal, so a busy machine
    // that delays the painting does not shorten it.
    program.io.terminalLock.present();
    const float seconds = numericValue(program.settings[slot::timerSeconds]);
    CountdownGrid grid(seconds, clock.monotonic());
    const bool resumed = counting && st.alarmDue > 0 && st.alarmDue < grid.timeOf(grid.alarmPass());
    double pass = resumed ? resumedPass(grid, seconds, st.alarmDue, clock.monotonic()) : 0;
    if (counting) {
        st.alarmDue = grid.timeOf(grid.alarmPass());
        keepProgress(program);
    }

    st.passCount = 0;
    // Whether the next pass waits for its own moment: the first one, and each after a key that
    // was typed ahead; after a wake-up for a key, that key's pass runs at once.
    bool onTime = true;
    for (;;) {
        if (counting) st.passCount = static_cast<long>(pass);
        const bool alarm = grid.expiredAt(st.passCount) || st.wrongKeyCount >= 3;
        if (alarm || onTime) clock.pumpUntil(grid.timeOf(pass));
        if (alarm) return Step::Alarm;
        if (counting) ++st.passCount;
        const Key key = kb.presentAndPoll();
        if (key.empty()) {
            const double deadline = counting ? grid.timeOf(grid.alarmPass()) : Forever;
            const bool woken = kb.waitForKey(deadline);
            pass = std::max(pass + 1, woken ? grid.passAt(clock.monotonic()) : grid.alarmPass());
            onTime = false;
            continue;
        }
        if (isAboveBlank(key)) {
            // The right first key counts as well in the countdown, but it is not a wrong one.
            ++st.wrongKeyCount;
            keepProgress(program);
            if (unlock.first.matches(key)) return secondKeyWait(program, unlock.second);
            ++st.wrongKeys;
        }
        pass += 1;
        onTime = kb.waitForKey(clock.monotonic());  // a key already waiting: typed ahead
    }
}

// The prompt's tone after its first hundred moves, then after every hundred and one.
void toneEveryHundredMoves(Program& program) {
    if (++program.lock.promptMoveCount <= 100) return;
    program.io.sound.playTune(PromptTone);
    program.lock.promptMoveCount = 0;
}

Step idleWait(Program& program, const UnlockSequence& unlock) {
    Clock& clock = program.io.clock;
    Keyboard& kb = program.io.keyboard;
    LockState& st = program.lock;
    st.idleStart = clock.monotonic();
    st.promptMoveCount = 1;
    for (;;) {
        if (clock.monotonic() >= st.idleStart + IdlePeriod) {
            movePromptForASecond(program);
            toneEveryHundredMoves(program);
        } else if (!kb.waitForKey(st.idleStart + IdlePeriod)) {
            continue;
        }
        const Key key = kb.presentAndPoll();
        if (!isAtOrAboveBlank(key)) continue;
        if (!unlock.first.matches(key)) {
            ++st.wrongKeyCount;
            ++st.wrongKeys;
            keepProgress(program);
        }
        return secondKeyWait(program, unlock.second);
    }
}

// 99 times a random number of 0..1, drawn again until it falls within low..high.
float randomBetween(Random& random, float low, float high) {
    float v;
    do v = 99.0f * random.next();
    while (v < low || v > high);
    return v;
}

} // namespace

UnlockKey::UnlockKey(const SettingsTable& table, int keyCodeSlot) {
    if (const auto code = keyCharacterCode(table, keyCodeSlot)) key_ = characterKey(*code);
}

bool UnlockKey::matches(const Key& key) const {
    if (!key_) throw ProgramError("key code gives no character");
    return key == *key_;
}

void movePromptForASecond(Program& program) {
    Console& con = program.io.console;
    con.clear();
    const float x = randomBetween(program.io.random, 2, 60);
    const float y = randomBetween(program.io.random, 2, 21);
    drawBox(con, y - 1.0f, x - 1.0f, 20, 1);
    con.moveTo(roundToInt(y), roundToInt(x));
    con.write("Enter Security Code");
    program.io.clock.pumpUntil(program.io.clock.monotonic() + 1.0);
}

Step runLockLoop(Program& program) {
    if (!std::exchange(program.lock.countGoesOn, false)) {
        program.lock.wrongKeyCount = 0;
        program.lock.wrongKeys = 0;
        program.lock.alarmDue = 0;
        keepProgress(program);
    }
    const UnlockSequence unlock{UnlockKey(program.settings, slot::firstKeyCode),
                                UnlockKey(program.settings, slot::secondKeyCode)};
    if (timerSwitchIs(program.settings, "OFF")) return idleWait(program, unlock);
    return countdownWait(program, unlock);
}

CountdownGrid::CountdownGrid(float seconds, double start)
    : start_(start), limit_(seconds * static_cast<float>(PassesPerSecond)),
      alarmPass_(ceilOf(static_cast<double>(limit_))) {}

double CountdownGrid::timeOf(double pass) const { return start_ + pass / PassesPerSecond; }

double CountdownGrid::passAt(double moment) const {
    return ceilOf((moment - start_) * PassesPerSecond - 1e-6);
}

bool CountdownGrid::expiredAt(long passes) const {
    return !(static_cast<double>(limit_) > static_cast<double>(passes));
}

} // namespace quorl
