// The wait for the unlock sequence in countdown, idle and frozen-countdown mode.
#pragma once

#include "core/program.h"

namespace quorl {

Step runLockLoop(Program& program);
// The key a stored key code stands for; raises ProgramError when its code is outside 0..255.
Key expectedKey(const SettingsTable& table, int keyCodeSlot);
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
