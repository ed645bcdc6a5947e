// The self-pipe through which a signal handler wakes the program's loop, and what the signals
// that came were besides input.
#pragma once

namespace quorl::handover {

// Opened at the takeover (std::runtime_error when there is no pipe), closed at the release.
void openWakePipe();
void closeWakePipe() noexcept;
// From a signal handler: the loop woken, for a resume (SIGCONT), a resize (SIGWINCH) or only to
// look around. Async-signal-safe.
void wakeContinued() noexcept;
void wakeResized() noexcept;
void wake() noexcept;

// The readable end of the self-pipe; drain() empties it and tells what came besides input.
int wakeFd() noexcept;
struct Woken {
    bool continued = false;  // SIGCONT
    bool resized = false;    // SIGWINCH
};
Woken drain() noexcept;

} // namespace quorl::handover
