// Holds every virtual console while the lock is on (--all): switching locked (VT_LOCKSWITCH),
// the SysRq keys off, kernel messages kept off the console; each given back on every way out.
#pragma once

#include <atomic>
#include <string>

namespace quorl::vt::hold {

// Takes the hold through the vt open on fd: empty when held, otherwise the one line saying why
// not, with everything it had changed put back. Before the terminal is touched.
[[gnu::cold]] std::string take(int fd);
// take(), with the line why not written to standard error: whether the vts are held.
[[gnu::cold]] bool takeOrSayWhy(int fd);
// Whether take() succeeded. Read inline, so that a lock without --all runs none of the hold's
// cold code (src/cold_code.ld).
inline std::atomic<bool> taken{false};
[[gnu::cold]] void followTaken(bool locked) noexcept;
// Follows the lock state once taken: on again when the program locks again, off at the unlock.
inline void follow(bool locked) noexcept {
    if (taken.load(std::memory_order_relaxed)) followTaken(locked);
}
// In the guard, before it starts the lock again: a lock that gave the hold back at the unlock
// and took it anew when it locked again (the settings editor failed) held it through a state
// file of its own, which its death let go of, while the guard's is the one emptied then. That
// file is claimed for the guard again, so that the next lock holds on and the run's end gives
// everything back; a no-op where the guard's file still holds.
[[gnu::cold]] void reclaimTaken() noexcept;
inline void reclaim() noexcept {
    if (taken.load(std::memory_order_relaxed)) reclaimTaken();
}
[[gnu::cold]] void releaseTaken() noexcept;
// Gives everything back; idempotent and async-signal-safe, a no-op without a hold.
inline void release() noexcept {
    if (taken.load(std::memory_order_relaxed)) releaseTaken();
}
// After the run: the vt's descriptor closed, so that a vt taken for the lock (--new-console)
// can be freed. Nothing can be held again afterwards.
[[gnu::cold]] void letGo() noexcept;

} // namespace quorl::vt::hold
