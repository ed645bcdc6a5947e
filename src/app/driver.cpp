// Start-up, the screen dispatch, and the driver: where the program-wide error and every other
// failure of a screen end up, and where the run resumes after them.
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

// Whether the settings in memory are whole when a screen is abandoned by an unexpected failure
// (one that is not the program-wide error): half read at start-up, perhaps half changed in the
// editor, whole everywhere else.
bool settingsWholeIn(Screen screen) {
    switch (screen) {
    case Screen::LoadSettings:
    case Screen::SettingsMenu:
    case Screen::EditMessageLine:
    case Screen::EditTimerSeconds:
    case Screen::EditKeyCodes:
    case Screen::EditTimerSwitch:
    case Screen::EditTerminateStrings:
    case Screen::EditForegroundColour:
    case Screen::EditBackgroundColour:
    case Screen::PreviewAndConfirm:
    case Screen::TerminatePreview:
        return false;
    case Screen::LockedScreen:
    case Screen::LockLoop:
    case Screen::Alarm:
    case Screen::Unlocked:
    case Screen::Credits:
    case Screen::Ended:
        return true;
    }
    return true;
}

// The machine is locked on these screens: a failure there never gives up the settings in
// force, since the defaults would name their keys on the lock screen.
bool lockedIn(Screen screen) {
    return screen == Screen::LockedScreen || screen == Screen::LockLoop || screen == Screen::Alarm;
}

// Where the run resumes after a failure, or after a start of the lock again: the alarm once
// raised is never called off; everything else locks again.
Screen lockedAgain(const Program& program) {
    return program.lock.alarmRaised ? Screen::Alarm : Screen::LockedScreen;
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
    // Before a screen runs; waits for the try's turn when one is due.
    void awaitTurn(Clock& clock) {
        if (!pending_) return;
        if (clock.monotonic() < due_) clock.sleepUntil(due_);
        lastTry_ = clock.monotonic();
        pending_ = false;
    }

private:
    double lastTry_ = -Forever, due_ = -Forever;
    bool pending_ = false;
};

// What was under way when a failure brought the defaults, for the line told after the run.
FailedStep failedStep(Screen screen, bool saving) {
    if (screen == Screen::LoadSettings) return FailedStep::ReadingSettings;
    return saving ? FailedStep::SavingSettings : FailedStep::Other;
}

// After a failure of a screen: the settings in force kept where the machine is locked, and
// where an unexpected failure (not the program-wide error) leaves them whole; the defaults
// everywhere else, told after the run. Gives where the run resumes.
Screen recover(Program& program, Screen screen, bool programWide, const char* why,
               LockedRetries& retries) {
    const bool saving = std::exchange(program.saving, false);
    if (lockedIn(screen)) {
        retries.failed();
        program.lock.countGoesOn = true;
    }
    if (lockedIn(screen) || (!programWide && settingsWholeIn(screen))) {
        program.io.files.closeQuietly();
        return screen == Screen::Alarm ? Screen::Alarm : lockedAgain(program);
    }
    errorFallback(program);
    program.note(fallbackNote(failedStep(screen, saving), why, program.io.files.directory()));
    return lockedAgain(program);
}

// Every way to the lock screen comes through here: the start, each fallback and each resume
// after a failure. Locked before a thing is painted, so the signals the lock ignores are
// ignored again before the lock loop reads its first key.
Screen lockAndPaint(Program& program) {
    program.io.session.setLocked(true);
    return paintLockedScreen(program);
}

} // namespace

// One case for every screen and no default: -Werror=switch names a screen left out.
Screen runScreen(Program& program, Screen screen) {
    switch (screen) {
    case Screen::LoadSettings:
        program.noSettingsFile = !loadSettings(program.settings, program.io.files);
        return lockedAgain(program);
    case Screen::LockedScreen: return lockAndPaint(program);
    case Screen::LockLoop: return runLockLoop(program);
    case Screen::Alarm: return raiseAlarm(program);
    case Screen::Unlocked: return showUnlockedScreen(program);
    case Screen::SettingsMenu: return showSettingsMenu(program);
    case Screen::EditMessageLine: return editMessageLine(program);
    case Screen::EditTimerSeconds: return editTimerSeconds(program);
    case Screen::EditKeyCodes: return editKeyCodes(program);
    case Screen::EditTimerSwitch: return editTimerSwitch(program);
    case Screen::EditTerminateStrings: return editTerminateStrings(program);
    case Screen::EditForegroundColour: return editForegroundColour(program);
    case Screen::EditBackgroundColour: return editBackgroundColour(program);
    case Screen::PreviewAndConfirm: return previewAndConfirm(program);
    case Screen::TerminatePreview: return previewTerminateMessage(program);
    case Screen::Credits: return showCredits(program);
    case Screen::Ended: return Screen::Ended;
    }
    // Not a screen at all: fail closed.
    return Screen::LockedScreen;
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
    io.session.setLocked(true);
    io.console.clear();
    io.random.seed(io.clock.now().secondsSinceMidnight);
    Screen screen = Screen::LoadSettings;
    LockedRetries retries;
    while (screen != Screen::Ended) {
        try {
            // Inside the try: should the wait itself fail, that is one more failed try.
            retries.awaitTurn(io.clock);
            screen = runScreen(program, screen);
        } catch (const ProgramError& e) {
            screen = recover(program, screen, true, e.what(), retries);
        } catch (const std::exception& e) {
            // Not a refusal (memory ran out, a library failed): the settings stay in force
            // wherever they are whole.
            screen = recover(program, screen, false, e.what(), retries);
        }
    }
    RunEnd end;
    end.notes = runNotes(program);
    return end;
}

} // namespace quorl
