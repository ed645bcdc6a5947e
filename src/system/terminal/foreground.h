// The terminal's foreground process group while locked: this program's, taken back from a group
// that took it, or the lock ended when it cannot be.
#pragma once

namespace quorl::handover {

// In the foreground process group of the terminal fd, or not its controlling terminal at all.
bool inForeground(int fd);
// Makes this program's group the kept terminal's foreground group, as it must be while locked.
// True when it is, or when the terminal is not the program's controlling terminal (nothing to
// hold).
bool holdForeground() noexcept;
// The end of a lock whose terminal another group holds for good: the screen cleared, the
// terminal restored, one line on standard error, status 1.
[[noreturn]] void endForegroundLost() noexcept;

} // namespace quorl::handover
