// Holds every virtual console while the lock is on: switching locked (VT_LOCKSWITCH), the SysRq
// keys off, kernel messages kept off the console; each given back on every way out.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/tty_node.h"

namespace quorl::consolehold {

// Where the SysRq setting found before the first hold is kept, so that a lock killed with
// SIGKILL can be undone from another session (quorl --release-consoles).
inline constexpr const char* StateDirectory = "/run/quorl";
inline constexpr const char* StateFile = "/run/quorl/consoles";

// ---- the pure parts ----

// A virtual console's device (platform/terminal/tty_node.h), the only terminal --all runs on.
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

// ---- the system ----

// Takes the hold through the virtual console open on fd: empty when held, otherwise the one line
// saying why not, with everything it had changed put back. Before the terminal is touched.
std::string take(int fd);
// take(), with the line why not written to standard error: whether the consoles are held.
bool takeOrSayWhy(int fd);
// Whether take() succeeded. Read here, so a lock without --all never runs this file's code,
// which lies with the code the waiting lock does not run (src/cold_code.ld.in).
inline std::atomic<bool> taken{false};
void followTaken(bool locked) noexcept;
// Follows the lock state once taken: on again when the program locks again, off at the unlock.
inline void follow(bool locked) noexcept {
    if (taken.load(std::memory_order_relaxed)) followTaken(locked);
}
void releaseTaken() noexcept;
// Gives everything back; idempotent and async-signal-safe, a no-op without a hold.
inline void release() noexcept {
    if (taken.load(std::memory_order_relaxed)) releaseTaken();
}
// quorl --release-consoles: undoes what a killed lock left held. The exit status; its lines go
// to standard error.
int releaseLeftHold();

} // namespace quorl::consolehold
