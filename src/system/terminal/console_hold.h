// Holds every virtual console while the lock is on: switching locked (VT_LOCKSWITCH), the SysRq
// keys off, kernel messages kept off the console; each given back on every way out.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "system/terminal/tty_node.h"

namespace quorl::consolehold {

// Where the SysRq setting found before the first hold is kept, so that a lock killed with
// SIGKILL can be undone from another session (quorl --release-consoles).
inline constexpr const char* StateDirectory = "/run/quorl";
inline constexpr const char* StateFile = "/run/quorl/consoles";

// ---- the pure parts ----

// A virtual console's device (system/terminal/tty_node.h), the only terminal --all runs on.
using quorl::isVirtualConsole;
// The value of /proc/sys/kernel/sysrq: a decimal number, a line end after it at most.
std::optional<int> parseSysrq(std::string_view text);
// Whether the kernel's command line turns SysRq on for good, whatever the setting says.
bool sysrqForcedOn(std::string_view cmdline);
// The state file: the SysRq setting to put back and the process holding the consoles.
struct Saved {
    int sysrq = -1;  // -1: the kernel has no SysRq setting
    long pid = 0;
    bool operator==(const Saved&) const = default;
};
std::string stateText(const Saved& saved);
std::optional<Saved> parseState(std::string_view text);
// The state to write at a take: the SysRq setting that a lock which died holding the consoles
// saved is the one to put back (the one now is that lock's 0); else the one now.
Saved savedAtTake(const std::optional<Saved>& left, int sysrqNow, long pid);

// ---- the state file, which is the hold ----
// The hold is the state file kept open and locked (flock) from take() to the release. The kernel
// drops the lock when the last descriptor of that opening is closed, so a holder that died holds
// nothing, however it died, and a file naming a running process that holds no lock blocks
// nothing. Every process that has the descriptor shares the hold, so it must live in the process
// that gives the consoles back: take() runs there, or before a fork whose child gives them back.
// A process that forks after take() and a child of it hold together until both are gone; the one
// that gives everything back empties the file first, so that the other, finding it empty, gives
// back nothing (another lock may hold the consoles by then). A child that never gives them back
// closes the descriptor: the sound child keeps its socket alone.

// A number of decimal digits alone, as the state files and the kernel's settings write them.
std::optional<long> wholeNumber(std::string_view text);

// The state directory at path, made first (mode 0700) when make is set: open, or -1 with errno
// set and the line why not in `why`: missing, not a directory, not this user's, or writable by
// its group or others, who could then change the way back.
[[gnu::cold]] int openStateDirectory(const char* path, bool make, std::string& why);
struct StateClaim {
    int fd = -1;                // the state file, open and locked; -1 when not claimed
    std::optional<Saved> left;  // what it held when claimed: the state of a lock that died
    long holder = -1;           // a running lock holds it: the pid its file names (0: none read)
    std::string why;            // when not claimed and the file is there: the line why not
};
// The state file in the open directory dir claimed for this process: created (mode 0600) when
// make is set; without it an absent file gives fd -1 and no line why.
[[gnu::cold]] StateClaim claimState(int dir, bool make);
// The file's whole text made that of saved.
bool rewriteState(int fd, const Saved& saved);

// ---- the system ----

// Takes the hold through the virtual console open on fd: empty when held, otherwise the one line
// saying why not, with everything it had changed put back. Before the terminal is touched.
[[gnu::cold]] std::string take(int fd);
// take(), with the line why not written to standard error: whether the consoles are held.
[[gnu::cold]] bool takeOrSayWhy(int fd);
// Whether take() succeeded. Read here, so a lock without --all never runs this file's code,
// which is cold and lies after the code the waiting lock runs (src/cold_code.ld).
inline std::atomic<bool> taken{false};
[[gnu::cold]] void followTaken(bool locked) noexcept;
// Follows the lock state once taken: on again when the program locks again, off at the unlock.
inline void follow(bool locked) noexcept {
    if (taken.load(std::memory_order_relaxed)) followTaken(locked);
}
[[gnu::cold]] void releaseTaken() noexcept;
// Gives everything back; idempotent and async-signal-safe, a no-op without a hold.
inline void release() noexcept {
    if (taken.load(std::memory_order_relaxed)) releaseTaken();
}
// After the run: the console's descriptor closed, so that a console taken for the lock
// (--new-console) can be freed. Nothing can be held again afterwards.
[[gnu::cold]] void letGo() noexcept;
// quorl --release-consoles: undoes what a killed lock left held. The exit status; its lines go
// to standard error.
[[gnu::cold]] int releaseLeftHold();

} // namespace quorl::consolehold
