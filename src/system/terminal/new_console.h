// A virtual console of the lock's own (--new-console): a free one taken as the controlling
// terminal of a session of its own, brought to the front under the hold, and after the run the
// console that was in front given back and the taken one freed.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::newconsole {

// What a lock killed with SIGKILL leaves for quorl --release-consoles: the console that was in
// front, the one taken, and the process that took it. Beside the hold's state file.
inline constexpr const char* StateFile = "/run/quorl/new-console";

// ---- the pure parts ----

struct Taken {
    int from = 0;  // the console in front before, 1-based as /dev/ttyN names it
    int to = 0;    // the console taken
    long pid = 0;
    bool operator==(const Taken&) const = default;
};
std::string stateText(const Taken& taken);
std::optional<Taken> parseState(std::string_view text);

// ---- the system ----

// Takes a free console, clears it and makes it this process's controlling terminal, in a
// session of its own: empty when taken, otherwise the line why not. A process that cannot start
// a session (a group leader, a session leader with a terminal) forks: the parent waits for the
// lock, frees what it left and ends with its status, never returning from here. Before the
// terminal is touched; /dev/tty names the console taken afterwards.
[[gnu::cold]] std::string take();
// take(), with the line why not written to standard error: whether the console is taken.
[[gnu::cold]] bool takeOrSayWhy();
// After the hold is taken: the console taken in front with switching locked, or the line why
// not (written to standard error too).
[[gnu::cold]] bool bringToFront();
// Whether take() succeeded. Read here, so that the lock's code without --new-console never runs
// this file's, which is marked cold.
inline std::atomic<bool> taken{false};
[[gnu::cold]] void switchBackTaken() noexcept;
// Asks for the console that was in front, without waiting: async-signal-safe, idempotent, a
// no-op without a console taken. Runs where the hold is given back at the end of the run.
inline void switchBack() noexcept {
    if (taken.load(std::memory_order_relaxed)) switchBackTaken();
}
// At the end of the run, in the process that took the console (a guard, whose lock ended): as
// at its exit, the console in front again and the taken one freed, once this process holds no
// other descriptor of it. A no-op without a console taken, or in any other process.
[[gnu::cold]] void finishTaken() noexcept;
// quorl --release-consoles, once the hold is released: the console in front again and the one
// that a killed lock took freed. The exit status; its lines go to standard error.
[[gnu::cold]] int releaseLeft();

} // namespace quorl::newconsole
