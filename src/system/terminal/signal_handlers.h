// The handlers of every policed signal (signal_policy.h) and the dispositions they replaced:
// the fault handlers at the takeover, all the others once the first frame is out, each following
// the lock state, and everything put back at the release.
#pragma once

namespace quorl::handover {

// The fault handlers, on their own stack (signal_stack.h); every other policed signal held by
// the signal mask until installRemainingHandlers().
void installFaultHandlers(bool locked);
// Handlers for every other policed signal, some fifty, as the signal table gives them for the
// lock state, then the mask as it was: those held meanwhile are dropped or handled. Called once
// the first frame is out, so the lock screen does not wait for fifty-odd system calls; later
// calls, and calls before installFaultHandlers(), do nothing.
void installRemainingHandlers() noexcept;
// Handlers as the signal table gives them for the lock state.
void setLocked(bool locked);
// The previous handlers back, the remaining ones installed first if nothing did before, and the
// signal stack dropped.
void restoreHandlers() noexcept;
// What a fault does before the process dies: restore(), unless the guard holds the terminal.
void restoreForFault() noexcept;
// The two signals below SIGRTMIN ignored through the system call, or back to the default.
void ignoreLibrarySignals(bool ignore);

} // namespace quorl::handover
