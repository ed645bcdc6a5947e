// The guard: the process the shell waits for holds the terminal while the lock runs in a child
// of it, and starts the lock again, in raw mode and with nothing typed kept, when that child
// dies while locked.
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>

#include "platform/platform.h"
#include "system/terminal/guard_handoff.h"

namespace quorl::guard {

void publish(Page& page, const LockProgress& progress) noexcept;
void publishLocked(Page& page, bool locked) noexcept;
// In the lock, once its first frame is out (the terminal's takeover complete): the guard, which
// waits for that (or a moment) before its exec into the waiting program, goes on. The exec and
// the teardown of the guard's copy of the memory would otherwise slow the lock's first writes to
// its own. Nothing in a process that no guard forked.
void firstFrameOut() noexcept;
// In the lock of a first start that hold() left unforked, once its first frame is sent: the
// process the shell waits for becomes the guard (the waiting program) and the lock goes on in a
// child of it. Nothing elsewhere, and nothing after it has been done. Where no process can be had
// the lock goes on unguarded, tries again at its next call and meanwhile makes no child of its
// own: gives false then, true once no split is to come.
bool splitOffGuard() noexcept;
// What the guard knows after a lock ended: what it knew before, made stricter by the page.
LockProgress stricter(const LockProgress& known, const Page& page) noexcept;

// The C library's terminal modes in the kernel's layout, which the waiting program uses, and
// back over the library's struct.
KernelModes kernelModesOf(const termios& t) noexcept;
termios termiosOf(const KernelModes& k) noexcept;

// How the lock's process ended, as waitpid(2) tells it.
struct Ending {
    bool signalled = false;
    int code = 0;  // the exit status, or the signal
    int status() const { return signalled ? 128 + code : code; }
};
enum class Verdict {
    Restart,     // locked: the lock again, the terminal kept
    End,         // the run is over and its process handed the terminal back (or none is left)
    RestoreAndEnd,  // over after the unlock, by a death that may have left the terminal raw
};
// What the guard finds of the terminal once the lock has ended.
enum class TerminalState {
    Held,     // still there, this process group in its foreground
    Gone,     // hung up, or its modes unreadable: nobody is left at it
    Taken,    // another process group holds its foreground, and it could not be taken back
};
// Which endings start the lock again and which end the run.
Verdict judge(const Ending& ending, bool unlocked, TerminalState terminal) noexcept;

// How a lock's process starts, as hold() gives it.
struct Start {
    LockProgress resume;  // how far the lock before it had come; nothing at the first start
    Page* page = nullptr;
};

// Forks the lock off the process the shell waits for, which stays behind as the guard: hold()
// returns true in each lock's process, with `start` filled in, and never in the guard, which
// exits with the run's status once the run is over (printing restartNote first when the lock
// was started again), giving back the terminal's modes and node mode as they were found when
// the lock's death left them held. Returns false only where no guard could be set up (no
// page, no process), before the terminal is touched.
// On a first start that can wait in the small program below, hold() returns true at once in
// the process the shell waits for, which is the lock until splitOffGuard() at its first frame:
// the lock screen then shows as soon as it would without a guard, and a fault before it ends the
// run as a refused start would, with nothing of the lock screen shown.
// While it waits, the guard is a small program of its own (system/terminal/waiting_guard.cpp),
// exec'd in its place once the lock is forked off where it can be (not with --all or
// --new-console, whose holds live in this process's memory); where it cannot, it waits as it is.
// That program starts this one again with ResumeArgument, the handoff and the lock's wait status,
// and resume() goes on as hold() would once the lock had ended.
bool hold(int in, int out, bool owned, Start& start);

// The terminal and the start of a lock of a run resumed from the waiting program.
struct Resumed {
    int in = -1, out = -1;
    bool owned = false;
    Start start;
};
// argv[1] is ResumeArgument: returns true in a new lock's process, like hold(); false only when
// the arguments are not a handoff (another program's, or typed), with nothing touched.
bool resume(int argc, char** argv, Resumed& resumed);

} // namespace quorl::guard
