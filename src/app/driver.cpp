// Start-up, the step dispatch, and the driver: where the program-wide error and every other
// failure of a step end up, and where the run resumes after them.
#include "app/driver.h"

#include <exception>
#include <utility>

#include "screens/alarm/alarm.h"
#include "app/credits.h"
#include "app/run_notes.h"
#include "screens/editor/screens.h"
#include "screens/lock/lock_loop.h"
#include "screens/lock/lock_screen.h"
#include "screens/lock/unlocked_screen.h"
#include "platform/error.h"

namespace quorl {

namespace {

// Whether the settings in memory are whole when a step is abandoned by an unexpected failure
// (one that is not the program-wide error): half read at start-up, perhaps half changed in the
// editor, whole everywhere else.
bool settingsWholeIn(Step step) {
    switch (step) {
    case Step::LoadSettings:
    case Step::SettingsMenu:
    case Step::EditMessageLine:
    case Step::EditTimerSeconds:
    case Step::EditKeyCodes:
    case Step::EditTimerSwitch:
    case Step::EditTerminateStrings:
    case Step::EditForegroundColour:
    case Step::EditBackgroundColour:
    case Step::PreviewAndConfirm:
    case Step::TerminatePreview:
        return false;
    case Step::LockedScreen:
    case Step::LockLoop:
    case Step::Alarm:
    case Step::Unlocked:
    case Step::Credits:
    case Step::Ended:
        return true;
    }
    return true;
}

// The machine is locked in these steps: a failure there never gives up the settings in
// force, since the defaults would name their keys on the lock screen.
bool lockedIn(Step step) {
    return step == Step::LockedScreen || step == Step::LockLoop || step == Step::Alarm;
}

// Where the run resumes after a failure, or after a start of the lock again: the alarm once
// raised is never called off; everything else locks again.
Step lockedAgain(const Program& program) {
    return program.lock.alarmRaised ? Step::Alarm : Step::LockedScreen;
}

// The tries of a locked screen that keeps failing. The settings in force passed lockFault, so
// a failure there is none of theirs and may well come again at every try: the first try again
// comes at once, each later one a second after the one before, so a failure that keeps coming
// costs one try a second instead of a busy loop.
class LockedRetries {
public:
    static constexpr double Pause = 1.0;

    void failed() {
        due_ = lastTry_ + Pause;
        pending_ = true;
    }
    // Before a step runs; waits for the try's turn when one is due.
    void awaitTurn(Clock& clock) {
        if (!pending_) return;
        if (clock.monotonic() < due_) clock.pumpUntil(due_);
        lastTry_ = clock.monotonic();
        pending_ = false;
    }

private:
    double lastTry_ = -Forever, due_ = -Forever;
    bool pending_ = false;
};

// What was under way when a failure brought the defaults, for the line told after the run.
FailedStep failedStep(Step step, bool saving) {
    if (step == Step::LoadSettings) return FailedStep::ReadingSettings;
    return saving ? FailedStep::SavingSettings : FailedStep::Other;
}

// After a failure of a step: the settings in force kept where the machine is locked, and
// where an unexpected failure (not the program-wide error) leaves them whole; the defaults
// everywhere else, told after the run. Gives where the run resumes.
Step recover(Program& program, Step step, bool programWide, const char* why,
               LockedRetries& retries) {
    const bool saving = std::exchange(program.saving, false);
    if (lockedIn(step)) {
        retries.failed();
        program.lock.countGoesOn = true;
    }
    if (lockedIn(step) || (!programWide && settingsWholeIn(step))) {
        program.io.files.closeQuietly();
        return step == Step::Alarm ? Step::Alarm : lockedAgain(program);
    }
    errorFallback(program);
    program.note(fallbackNote(failedStep(step, saving), why, program.io.files.directory()));
    return lockedAgain(program);
}

// Every way to the lock screen comes through here: the start, each fallback and each resume
// after a failure. Locked before a thing is painted, so the signals the lock ignores are
// ignored again before the lock loop reads its first key.
Step lockAndPaint(Program& program) {
    program.io.terminalLock.setLocked(true);
    return paintLockedScreen(program);
}

} // namespace

// One case for every step and no default: -Werror=switch names a step left out.
Step runStep(Program& program, Step step) {
    switch (step) {
    case Step::LoadSettings:
        program.noSettingsFile = !loadSettings(program.settings, program.io.files);
        return lockedAgain(program);
    case Step::LockedScreen: return lockAndPaint(program);
    case Step::LockLoop: return runLockLoop(program);
    case Step::Alarm: return raiseAlarm(program);
    case Step::Unlocked: return recordAndUnlock(program);
    case Step::SettingsMenu: return showSettingsMenu(program);
    case Step::EditMessageLine: return editMessageLine(program);
    case Step::EditTimerSeconds: return editTimerSeconds(program);
    case Step::EditKeyCodes: return editKeyCodes(program);
    case Step::EditTimerSwitch: return editTimerSwitch(program);
    case Step::EditTerminateStrings: return editTerminateStrings(program);
    case Step::EditForegroundColour: return editForegroundColour(program);
    case Step::EditBackgroundColour: return editBackgroundColour(program);
    case Step::PreviewAndConfirm: return previewAndConfirm(program);
    case Step::TerminatePreview: return previewTerminateMessage(program);
    case Step::Credits: return showCredits(program);
    case Step::Ended: return Step::Ended;
    }
    // Not a step at all: fail closed.
    return Step::LockedScreen;
}

void errorFallback(Program& program) {
    program.io.files.closeQuietly();
    restoreDefaults(program.settings);
}

RunEnd runProgram(Platform& io, const LockProgress& resume) {
    Program program(io);
    program.lock.wrongKeyCount = resume.wrongKeys;
    program.lock.alarmDue = resume.alarmDue;
    program.lock.countGoesOn = resume != LockProgress{};
    program.lock.alarmRaised = resume.alarm || resume.wrongKeys >= 3;
    program.attemptLogged = resume.recorded;
    io.terminalLock.setLocked(true);
    io.console.clear();
    io.random.seed(io.clock.now().secondsSinceMidnight);
    Step step = Step::LoadSettings;
    LockedRetries retries;
    while (step != Step::Ended) {
        try {
            // Inside the try: should the wait itself fail, that is one more failed try.
            retries.awaitTurn(io.clock);
            step = runStep(program, step);
        } catch (const ProgramError& e) {
            step = recover(program, step, true, e.what(), retries);
        } catch (const std::exception& e) {
            // Not a refusal (memory ran out, a library failed): the settings stay in force
            // wherever they are whole.
            step = recover(program, step, false, e.what(), retries);
        }
    }
    RunEnd end;
    end.notes = runNotes(program);
    return end;
}

} // namespace quorl
