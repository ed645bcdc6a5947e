// The guard: the process the shell waits for holds the terminal while the lock runs in a child
// of it, and starts the lock again, in raw mode and with nothing typed kept, when that child
// dies while locked.
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>

#include "platform/platform.h"

namespace quorl::guard {

// What the lock's process tells the guard, in a page they share: written by the lock as its
// state changes, read by the guard only once the lock has ended. A lock that crashed may have
// left anything there, so each field is read so that nonsense can only make the lock stricter:
// "unlocked" and "recorded" take a mark that a stray write does not make, the others count
// only where they add to what the guard knew already; and in the lock the page is read-only
// but for the moment publish() or publishLocked() writes it.
struct Page {
    volatile std::uint64_t unlocked;  // UnlockedMark while unlocked, anything else: locked
    volatile std::int32_t wrongKeys;
    volatile std::uint32_t alarm;  // not 0: raised
    volatile std::uint64_t recorded;  // RecordedMark once the alarm's record was tried
    volatile double alarmDue;  // the countdown's end on the monotonic clock; 0 while none runs
};
inline constexpr std::uint64_t UnlockedMark = 0x556e6c6f636b6564;  // "Unlocked"
inline constexpr std::uint64_t RecordedMark = 0x5265636f72646564;  // "Recorded"

void publish(Page& page, const LockProgress& progress) noexcept;
void publishLocked(Page& page, bool locked) noexcept;
bool unlockedIn(const Page& page) noexcept;
// What the guard knows after a lock ended: what it knew before, made stricter by the page.
LockProgress stricter(const LockProgress& known, const Page& page) noexcept;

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
bool hold(int in, int out, Start& start);

} // namespace quorl::guard
