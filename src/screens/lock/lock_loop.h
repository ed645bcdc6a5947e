// The wait for the unlock sequence in countdown, idle and frozen-countdown mode.
#pragma once

#include <optional>

#include "core/program.h"

namespace quorl {

Step runLockLoop(Program& program);

// A key of the unlock sequence, worked out from its key code when the loop starts, so that a key
// typed costs a comparison. A code outside 0..255 names no key, which raises ProgramError only
// when a typed key is compared with it: a broken key code still fails only when used.
class UnlockKey {
public:
    UnlockKey(const SettingsTable& table, int keyCodeSlot);
    bool matches(const Key& key) const;

private:
    std::optional<Key> key_;
};
// The idle lock's prompt moved to a random place, shown there for a second of the clock's pump.
void movePromptForASecond(Program& program);

// The countdown's grid: 23 passes a second from its start, pass i at start + i / 23 s. The alarm
// is due once the passes run reach the timer's seconds times 23, in single precision as the
// seconds are read, at pass alarmPass() = that product rounded up.
class CountdownGrid {
public:
    static constexpr double PassesPerSecond = 23.0;

    CountdownGrid(float seconds, double start);
    double timeOf(double pass) const;
    // The first pass whose moment is not before `moment`. A moment a hair past a pass's own (a
    // millionth of a pass) still counts as that pass, so the clock's rounding never skips one.
    double passAt(double moment) const;
    double alarmPass() const { return alarmPass_; }
    // Whether the alarm is due once this many passes have run.
    bool expiredAt(long passes) const;

private:
    double start_;
    float limit_;
    double alarmPass_;
};

} // namespace quorl
