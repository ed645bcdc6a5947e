// The hold's state file and the directory it shares with the new vt's: the directory trusted
// only when nobody else may write to it, the file claimed with a lock that is the hold itself.
#pragma once

#include <optional>
#include <string>

#include "system/vt/texts.h"

namespace quorl::vt {

// Where the SysRq setting found before the first hold is kept, so that a lock killed with
// SIGKILL can be undone from another session (quorl --release-consoles).
inline constexpr const char* StateDirectory = "/run/quorl";
inline constexpr const char* HoldStateFile = "/run/quorl/consoles";

// The hold is the state file kept open and locked (flock) from the take to the release. The
// kernel drops the lock when the last descriptor of that opening is closed, so a holder that
// died holds nothing, however it died, and a file naming a running process that holds no lock
// blocks nothing. Every process that has the descriptor shares the hold, so it must live in the
// process that gives the vts back: the take runs there, or before a fork whose child gives them
// back. A process that forks after the take and a child of it hold together until both are
// gone; the one that gives everything back empties the file first, so that the other, finding
// it empty, gives back nothing (another lock may hold the vts by then). A child that never gives
// them back closes the descriptor: the sound child keeps its socket alone.

// The state directory at path, made first (mode 0700) when make is set: open, or -1 with errno
// set and the line why not in `why`: missing, not a directory, not this user's, or writable by
// its group or others, who could then change the way back.
[[gnu::cold]] int openStateDirectory(const char* path, bool make, std::string& why);
struct StateClaim {
    int fd = -1;                    // the state file, open and locked; -1 when not claimed
    std::optional<HoldState> left;  // what it held when claimed: the state of a lock that died
    long holder = -1;  // a running lock holds it: the pid its file names (0: none read)
    std::string why;   // when not claimed and the file is there: the line why not
};
// The state file in the open directory dir claimed for this process: created (mode 0600) when
// make is set; without it an absent file gives fd -1 and no line why.
[[gnu::cold]] StateClaim claimState(int dir, bool make);
// The file's whole text made that of state.
bool rewriteState(int fd, const HoldState& state);
// Whether a process that shares the hold on fd (one side of a fork after the take) gave it
// back: the file is empty then. Async-signal-safe.
bool givenBackElsewhere(int fd) noexcept;
// The state file on fd let go of, and fd -1: emptied and unlinked when it is still the
// directory's, so that a process sharing the hold finds it given back. Async-signal-safe.
void dropState(int& fd) noexcept;

} // namespace quorl::vt
