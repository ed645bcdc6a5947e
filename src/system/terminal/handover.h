// Taking the terminal over and handing it back, as one step each: the saved terminal
// (saved_terminal.h), the signal handlers (signal_handlers.h) and the self-pipe that wakes the
// loop (wake_pipe.h) taken together, and let go together.
#pragma once

#include <termios.h>

namespace quorl::handover {

// Takes over the terminal (in, out) whose modes were `saved`: the self-pipe, the fault
// handlers with every other policed signal held by the mask, and the terminal kept for its
// restore. Once at a time (std::logic_error otherwise).
void take(int in, int out, const termios& saved, bool locked);
// The previous handlers back, the self-pipe closed, the terminal forgotten; after restore().
void release() noexcept;

} // namespace quorl::handover
