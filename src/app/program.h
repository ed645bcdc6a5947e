// The run as a state machine of screens: the program's state, the screens, and the driver.
#pragma once

#include "platform/platform.h"
#include "settings/settings.h"

namespace quorl {

enum class Screen {
    LoadSettings,       // read quorl.dat (start-up)
    LockedScreen,       // paint the lock screen (where every fallback resumes)
    LockLoop,           // wait for the unlock sequence
    Alarm,              // the alarm: never left
    Unlocked,           // record the unlock, show the credits panel, wait for a key
    SettingsMenu,
    EditMessageLine,
    EditTimerSeconds,
    EditKeyCodes,
    EditTimerSwitch,
    EditTerminateStrings,
    EditForegroundColour,
    EditBackgroundColour,
    PreviewAndConfirm,
    TerminatePreview,
    Credits,
    Ended,
};

// The lock loop's counters; reset each time the loop starts.
struct LockState {
    int wrongKeyCount = 0;
    long passCount = 0;
    double idleStart = 0;   // monotonic seconds
    int promptStepCount = 1;
};

// Everything the run keeps for its whole length.
struct Program {
    explicit Program(Platform& platform) : io(platform) {}
    Platform& io;
    SettingsTable settings;
    LockState lock;
    float menuChoice = 0;
};

// Runs one screen and gives the one that follows it. Lets ProgramError through.
Screen runScreen(Program& program, Screen screen);

// Start-up and the driver loop; returns when the run ends (exit status 0).
int runProgram(Platform& platform);

// Puts the defaults back after a failure; cannot fail.
void errorFallback(Program& program);

} // namespace quorl
