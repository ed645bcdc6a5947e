// The terminal as the program found it, and its restore: the modes, the descriptors' flags, the
// node's mode and the exit bytes, all of it given back from a signal handler without locks or
// allocation.
#pragma once

#include <cstddef>
#include <string>
#include <termios.h>

namespace quorl::handover {

// Keeps the terminal (in, out) whose modes were `saved` for restore(): its node, that node's
// mode and the descriptors' flags as found, then closes it to others and holds its descriptors.
void keepTerminal(int in, int out, const termios& saved);
// The descriptors kept by keepTerminal(), -1 before it.
int terminalIn() noexcept;
int terminalOut() noexcept;
// The bytes that hand the terminal back once the frame on it is done with.
void storeExit(const std::string& bytes);
// Takes group and other write off the terminal's node until restore(), as mesg n does: nobody
// else writes over the lock. keepTerminal() does it; after a stop, taking the terminal back does
// again.
void closeToOthers() noexcept;
// The terminal's descriptors as the run holds them: writes that never wait and a wake-up
// (SIGURG) for every input that arrives. keepTerminal() does it; after a stop, taking the
// terminal back does again; restore() puts the flags back.
void holdDescriptors() noexcept;
// The descriptors' flags as they were: reads and writes that wait again, and no signal for
// input. Async-signal-safe.
void restoreDescriptors() noexcept;
// Idempotent and async-signal-safe: every virtual console given back (--all), then the node's
// mode, the exit sequence and the saved modes.
void restore() noexcept;
bool restored() noexcept;
[[noreturn]] void endAfterRestore(int sig) noexcept;
// The terminal as the shell expects it before a stop, without counting as restored: the next
// takeover (SIGCONT) takes it back. Async-signal-safe.
void handBackForStop() noexcept;
// After restore(): the flags forgotten and the node's descriptor closed.
void forgetTerminal() noexcept;

// The terminal as the guard (guard.h) found it before the run's first lock: what keepTerminal()
// keeps to give back, rather than the raw modes and closed node a lock before this one left.
// From then on a fault while locked leaves the terminal as it is, to the guard that starts the
// lock again.
void foundBefore(const termios& modes, int nodeMode) noexcept;
// Whether foundBefore() was told: the lock runs under a guard.
bool underGuard() noexcept;

// The modes the program runs the terminal in: no echo, no line editing, no signal keys.
termios rawModes(termios t);
// Writes all n bytes at p to fd, whatever a signal interrupts; gives up on an error.
// Async-signal-safe.
void writeAll(int fd, const char* p, std::size_t n) noexcept;
// Gone when its modes can no longer be read or it reports a hang-up. Async-signal-safe.
bool terminalGone() noexcept;

} // namespace quorl::handover
