// Start-up, the screen dispatch, and the driver: the one place the program-wide error is caught.
#include "app/program.h"

#include "alarm/alarm.h"
#include "app/credits.h"
#include "editor/editor.h"
#include "lock/lock_loop.h"
#include "lock/lock_screen.h"
#include "lock/unlocked_screen.h"
#include "platform/error.h"

namespace quorl {

// Runs the program as a chain of screens: runScreen performs one and returns its successor, and
// runProgram feeds that back in until Ended comes out. A ProgramError raised by a screen passes
// through runScreen to the loop, where errorFallback restores the default settings before the lock
// screen is painted from them.
Screen runScreen(Program& program, Screen screen) {
    switch (screen) {
    case Screen::LoadSettings:
        loadSettings(program.settings, program.io.files);
        return Screen::LockedScreen;
    case Screen::LockedScreen: return paintLockedScreen(program);
    case Screen::LockLoop: return runLockLoop(program);
    case Screen::Alarm: return raiseAlarm(program);
    case Screen::Unlocked: return showUnlockedScreen(program);
    case Screen::Credits: return showCredits(program);
    case Screen::Ended: return Screen::Ended;
    default: return runEditorScreen(program, screen);
    }
}

void errorFallback(Program& program) {
    // The screen that failed may have left a file open, and the next one starts with the channel
    // closed.
    program.io.files.closeQuietly();
    restoreDefaults(program.settings);
}

int runProgram(Platform& io) {
    Program program(io);
    io.session.setLocked(true);
    io.console.clear();
    io.random.seed(io.clock.now().secondsSinceMidnight);
    Screen screen = Screen::LoadSettings;
    while (screen != Screen::Ended) {
        try {
            screen = runScreen(program, screen);
        } catch (const ProgramError&) {
            // A failure while loading also ends here and goes on to the lock screen, so the file
            // is not read again.
            errorFallback(program);
            screen = Screen::LockedScreen;
        }
    }
    return 0;
}

} // namespace quorl
