// The run as a state machine of screens: the program's state, the screens, and the driver.
#pragma once

#include <string>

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
    std::string unrecordedUnlock;  // why an unlock of this run is missing from log ("" if none)
    bool attemptLogged = false;    // the alarm's record was tried: a repaint never adds another
};

// Runs one screen and gives the one that follows it; a value that names no screen gives the
// lock screen. Lets ProgramError through.
Screen runScreen(Program& program, Screen screen);

// How a run ended: the exit status, and a line for standard error once the terminal is back
// ("" for none).
struct RunEnd {
    int status = 0;
    std::string message;
};

// Start-up and the driver loop; returns when the run ends (exit status 0). A failure of a screen
// never ends it: the program-wide error falls back to the defaults; any other exception locks
// again in the settings in force (the defaults where they may be half read or half edited),
// and in the alarm goes on with the alarm.
RunEnd runProgram(Platform& platform);

// Puts the defaults back after a failure; cannot fail.
void errorFallback(Program& program);

} // namespace quorl
