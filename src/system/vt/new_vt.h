// A virtual console of the lock's own (--new-console): a free vt taken as the controlling
// terminal of a session of its own, brought to the front under the hold, and after the run the
// vt that was in front given back and the taken one freed.
#pragma once

#include <atomic>
#include <string>

#include "app/release_lines.h"

namespace quorl::vt::newvt {

// What a lock killed with SIGKILL leaves for quorl --release-consoles: the vt that was in
// front, the one taken, and the process that took it. Beside the hold's state file.
inline constexpr const char* StateFile = "/run/quorl/new-console";

// Takes a free vt, clears it and makes it this process's controlling terminal, in a session of
// its own: empty when taken, otherwise the line why not. A process that cannot start a session
// (a group leader, a session leader with a terminal) forks: the parent waits for the lock,
// frees what it left and ends with its status, never returning from here. Before the terminal
// is touched; /dev/tty names the vt taken afterwards.
[[gnu::cold]] std::string take();
// take(), with the line why not written to standard error: whether the vt is taken.
[[gnu::cold]] bool takeOrSayWhy();
// After the hold is taken: the vt taken in front with switching locked, or the line why not
// (written to standard error too).
[[gnu::cold]] bool bringToFront();
// Whether take() succeeded. Read inline, so that a lock without --new-console runs none of the
// new vt's cold code (src/cold_code.ld).
inline std::atomic<bool> taken{false};
[[gnu::cold]] void switchBackTaken() noexcept;
// Asks for the vt that was in front, without waiting: async-signal-safe, idempotent, a no-op
// without a vt taken. Runs where the hold is given back at the end of the run.
inline void switchBack() noexcept {
    if (taken.load(std::memory_order_relaxed)) switchBackTaken();
}
// At the end of the run, in the process that took the vt (a guard, whose lock ended): as at its
// exit, the vt in front again and the taken one freed, once this process holds no other
// descriptor of it. A no-op without a vt taken, or in any other process.
[[gnu::cold]] void finishTaken() noexcept;
// quorl --release-consoles, once the hold is released: the vt in front again and the one that a
// killed lock took freed, as facts for the app to word.
[[gnu::cold]] NewVtReleased releaseLeft();

} // namespace quorl::vt::newvt
