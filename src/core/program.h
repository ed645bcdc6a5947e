// The run's state: the steps of the state machine and what the run keeps for its whole length.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "settings/settings.h"

namespace quorl {

// The state machine's steps: most show a screen, some only read or wait (LoadSettings, LockLoop)
// and Ended shows none. Each does its work and returns the next; the driver (app/driver.cpp)
// runs them.
enum class Step {
    LoadSettings,          // settings/settings.cpp: read quorl.dat (start-up)
    LockedScreen,          // screens/lock/lock_screen.cpp: where every fallback resumes
    LockLoop,              // screens/lock/lock_loop.cpp: wait for the unlock sequence
    Alarm,                 // screens/alarm/alarm.cpp: never left
    Unlocked,              // screens/lock/unlocked_screen.cpp: record, unlock, a key
    SettingsMenu,          // screens/editor/menu.cpp
    EditMessageLine,       // screens/editor/dialogues.cpp
    EditTimerSeconds,      // screens/editor/dialogues.cpp
    EditKeyCodes,          // screens/editor/dialogues.cpp
    EditTimerSwitch,       // screens/editor/dialogues.cpp
    EditTerminateStrings,  // screens/editor/dialogues.cpp
    EditForegroundColour,  // screens/editor/colour_choices.cpp
    EditBackgroundColour,  // screens/editor/colour_choices.cpp
    PreviewAndConfirm,     // screens/editor/previews.cpp
    TerminatePreview,      // screens/editor/previews.cpp
    Credits,               // app/credits.cpp
    Ended,                 // app/driver.cpp: the run is over
};

// The lock loop's counters; reset each time the loop starts, but for the wrong-key count and the
// countdown's end after a failure while locked: a failure must not give back tries or time.
struct LockState {
    int wrongKeyCount = 0;
    int wrongKeys = 0;  // of the keys counted, those that were not the key waited for
    bool countGoesOn = false;  // set by the driver when it resumes after a failure while locked
    double alarmDue = 0;       // the countdown's end (monotonic seconds); 0 while none runs
    bool alarmRaised = false;  // the alarm is never called off, not even by a crash
    long passCount = 0;
    double idleStart = 0;   // monotonic seconds
    int promptMoveCount = 1;
};

// Everything the run keeps for its whole length.
struct Program {
    explicit Program(Platform& io) : io(io) {}
    Platform& io;
    SettingsTable settings;
    LockState lock;
    // The number last typed at the settings menu, kept in the run since a step is a bare name
    // that carries no argument: the message-line dialogue takes the line to change from it,
    // also when it asks again after a line too long with no menu in between.
    float menuChoice = 0;
    bool noSettingsFile = false;   // there was no quorl.dat: the run began with the defaults
    bool saving = false;           // a save is under way: a failure now is a failed save
    bool saved = false;            // quorl.dat was written: the next lock there uses it
    int wrongKeysBeforeUnlock = 0; // typed at the lock before the owner's unlocks, for the owner
    std::vector<std::string> notes;  // lines for standard error once the terminal is back
    // Keeps a line for after the run; one already kept is not kept again, so a failure repeated
    // in a loop is told once and the list stays short.
    void note(std::string line) {
        for (const std::string& kept : notes)
            if (kept == line) return;
        notes.push_back(std::move(line));
    }
    bool attemptLogged = false;    // the alarm's record was tried: a repaint never adds another
};

// Tells the terminal lock how far the lock has come, for a lock started again after a crash; called
// wherever a part of it changes.
inline void keepProgress(Program& program) {
    const LockState& st = program.lock;
    program.io.terminalLock.keep(
        {st.wrongKeyCount, st.alarmDue, st.alarmRaised, program.attemptLogged});
}

} // namespace quorl
