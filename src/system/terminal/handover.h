// Taking the terminal over and handing it back: raw mode, the exit sequence, and the signal
// handlers that follow the lock state, all reachable from a handler without locks or allocation.
#pragma once

#include <string>
#include <termios.h>

namespace quorl::handover {

// Takes over the terminal (in, out) whose modes were `saved`: the fault handlers, every other
// policed signal held by the signal mask until settle(), and a self-pipe that signals wake
// (wakeFd() becomes readable). Once at a time.
void take(int in, int out, const termios& saved, bool locked);
// Handlers for every other policed signal as the signal table gives them for the lock state,
// then the mask as it was: those held meanwhile are dropped or handled. Called once the first
// frame is out, so the lock screen does not wait for fifty-odd system calls; release() does it
// if nothing did before.
void settle() noexcept;
// Handlers as the signal table gives them for the lock state.
void setLocked(bool locked);
// The bytes that hand the terminal back once the frame on it is done with.
void storeExit(const std::string& bytes);
// Takes group and other write off the terminal's node until restore(), as mesg n does: nobody
// else writes over the lock. take() does it; after a stop, taking the terminal back does again.
void closeToOthers() noexcept;
// Idempotent and async-signal-safe: every console given back (--all), then the node's mode, the
// exit sequence and the saved modes.
void restore() noexcept;
// The terminal as the guard (guard.h) found it before the run's first lock: what take() keeps
// to give back, rather than the raw modes and closed node a lock before this one left. From then
// on a fault while locked leaves the terminal as it is, to the guard that starts the lock again.
void foundBefore(const termios& modes, int nodeMode) noexcept;
// What a fault does before the process dies: restore(), unless the guard holds the terminal.
void restoreForFault() noexcept;
// The previous handlers back, the self-pipe closed; after restore().
void release() noexcept;
bool restored() noexcept;
[[noreturn]] void endAfterRestore(int sig) noexcept;

// The readable end of the self-pipe; drain() empties it and tells what came besides input.
int wakeFd() noexcept;
struct Woken {
    bool continued = false;  // SIGCONT
    bool resized = false;    // SIGWINCH
};
Woken drain() noexcept;

// The terminal's descriptors as the run holds them: writes that never wait and a wake-up
// (SIGURG) for every input that arrives. take() does it; after a stop, taking the terminal back
// does again; restore() puts the flags back.
void holdDescriptors() noexcept;
// Makes this program's group the terminal's foreground group, as it must be while locked. True
// when it is, or when the terminal is not the program's controlling terminal (nothing to hold).
bool holdForeground() noexcept;
// The end of a lock whose terminal another group holds for good: the screen cleared, the
// terminal restored, one line on standard error, status 1.
[[noreturn]] void endForegroundLost() noexcept;

// The two signals below SIGRTMIN ignored through the system call, or back to the default.
void ignoreLibrarySignals(bool ignore);
// The modes the program runs the terminal in: no echo, no line editing, no signal keys.
termios rawModes(termios t);
// Gone when its modes can no longer be read or it reports a hang-up. Async-signal-safe.
bool terminalGone() noexcept;
// In the foreground process group of the terminal, or not its controlling terminal at all.
bool inForeground(int fd);

} // namespace quorl::handover
