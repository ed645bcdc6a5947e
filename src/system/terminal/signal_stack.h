// The stack the signal handlers run on, apart from the program's: a stack overflow's fault, and
// a signal that comes while the stack is nearly full, are handled all the same.
#pragma once

namespace quorl::handover {

// Mapped, not in the program's data, so that it costs no memory until a signal comes. Without
// it (no mapping) the handlers use the program's stack.
void useSignalStack() noexcept;
// The stack before useSignalStack() back, and the mapping gone.
void dropSignalStack() noexcept;

} // namespace quorl::handover
