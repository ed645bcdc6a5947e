// The lock loop: the first-key wait (countdown passes, frozen countdown, or idle with the moving
// prompt), then the second-key wait. It sleeps until a key or the next thing due; never spins.
#include "lock/lock_loop.h"

#include "app/box.h"
#include "app/text.h"
#include "platform/error.h"
#include "platform/rounding.h"

namespace quorl {

namespace {

constexpr double PassesPerSecond = 23.0;
constexpr double IdlePeriod = 120.0;
constexpr const char* PromptTone = "l12b";

Screen secondKeyWait(Program& program) {
    Keyboard& kb = program.io.keyboard;
    for (;;) {
        const Key key = kb.poll();
        if (program.lock.wrongKeyCount > 2) return Screen::Alarm;
        if (!isAtOrAboveBlank(key)) {
            if (key.empty()) kb.waitForKey(Forever);
            continue;
        }
        if (key == expectedKey(program.settings, slot::secondKeyCode)) return Screen::Unlocked;
        ++program.lock.wrongKeyCount;
    }
}

// Passes run on a grid of 1/23 s from the start; pass i polls at start + i / 23. When a poll
// finds nothing, the passes up to the next key (or the alarm) are skipped, not run. The pass a
// key wakes the loop for runs at once, so a key costs one wake-up; keys typed ahead and the
// alarm wait for their passes' moments, which keeps one key per pass and the countdown exact.
Screen countdownWait(Program& program) {
    Clock& clock = program.io.clock;
    Keyboard& kb = program.io.keyboard;
    LockState& st = program.lock;
    const bool counting = timerSwitchIs(program.settings, "ON");
    const float limit = numericValue(program.settings[slot::timerSeconds]) * 23.0f;
    const double alarmPass = ceilOf(static_cast<double>(limit));
    // The countdown runs from the moment the lock screen is on the terminal: a wait of no length
    // shows it, so a busy machine that delays the painting does not shorten the countdown.
    clock.sleepUntil(clock.monotonic());
    const double start = clock.monotonic();
    auto passTime = [&](double pass) { return start + pass / PassesPerSecond; };

    st.passCount = 0;
    double pass = 0;
    bool paced = true;
    for (;;) {
        if (counting) st.passCount = static_cast<long>(pass);
        const bool alarm = !(static_cast<double>(limit) > static_cast<double>(st.passCount) &&
                             st.wrongKeyCount < 3);
        if (alarm || paced) clock.sleepUntil(passTime(pass));
        if (alarm) return Screen::Alarm;
        if (counting) ++st.passCount;
        const Key key = kb.poll();
        if (key.empty()) {
            const double deadline = counting ? passTime(alarmPass) : Forever;
            if (kb.waitForKey(deadline)) {
                const double due = ceilOf((clock.monotonic() - start) * PassesPerSecond - 1e-6);
                pass = std::max(pass + 1, due);
            } else {
                pass = std::max(pass + 1, alarmPass);
            }
            paced = false;
            continue;
        }
        if (isAboveBlank(key)) {
            ++st.wrongKeyCount;
            if (key == expectedKey(program.settings, slot::firstKeyCode))
                return secondKeyWait(program);
        }
        pass += 1;
        paced = kb.waitForKey(clock.monotonic());  // a key already waiting: typed ahead
    }
}

Screen idleWait(Program& program) {
    Clock& clock = program.io.clock;
    Keyboard& kb = program.io.keyboard;
    LockState& st = program.lock;
    st.idleStart = clock.monotonic();
    st.promptStepCount = 1;
    for (;;) {
        if (clock.monotonic() >= st.idleStart + IdlePeriod) movingPromptStep(program);
        else if (!kb.waitForKey(st.idleStart + IdlePeriod)) continue;
        const Key key = kb.poll();
        if (!isAtOrAboveBlank(key)) continue;
        if (key != expectedKey(program.settings, slot::firstKeyCode)) ++st.wrongKeyCount;
        return secondKeyWait(program);
    }
}

float drawWithin(Random& random, float low, float high) {
    float v;
    do v = 99.0f * random.next();
    while (v < low || v > high);
    return v;
}

} // namespace

Key expectedKey(const SettingsTable& table, int keyCodeSlot) {
    const float code = numericValue(table[keyCodeSlot]) - numericValue(table[slot::codeNumber]);
    const int rounded = roundToInt(code);
    if (rounded < 0 || rounded > 255) throw ProgramError("key code gives no character");
    return characterKey(static_cast<std::uint8_t>(rounded));
}

void movingPromptStep(Program& program) {
    Console& con = program.io.console;
    con.clear();
    const float x = drawWithin(program.io.random, 2, 60);
    const float y = drawWithin(program.io.random, 2, 21);
    drawBox(con, y - 1.0f, x - 1.0f, 20, 1);
    con.moveTo(roundToInt(y), roundToInt(x));
    con.write("Enter Security Code");
    program.io.clock.sleepUntil(program.io.clock.monotonic() + 1.0);
    if (++program.lock.promptStepCount > 100) {
        program.io.sound.playTune(PromptTone);
        program.lock.promptStepCount = 0;
    }
}

Screen runLockLoop(Program& program) {
    program.lock.wrongKeyCount = 0;
    if (timerSwitchIs(program.settings, "OFF")) return idleWait(program);
    return countdownWait(program);
}

} // namespace quorl
