// The foreground hold: tcsetpgrp with SIGTTOU held, and the end when another group keeps it.
#include "system/terminal/foreground.h"

#include <csignal>
#include <unistd.h>

#include "system/kernel_mask.h"
#include "system/terminal/saved_terminal.h"

namespace quorl::handover {

namespace {

// tcsetpgrp from a group in the background raises SIGTTOU, whose default stops the process:
// held meanwhile, it lets the call through.
bool setForeground(pid_t group) noexcept {
    KernelMask before = 0;
    changeKernelMask(SIG_BLOCK, kernelBitOf(SIGTTOU), &before);
    const bool set = tcsetpgrp(terminalIn(), group) == 0;
    changeKernelMask(SIG_SETMASK, before);
    return set;
}

} // namespace

bool inForeground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

bool holdForeground() noexcept {
    const pid_t group = tcgetpgrp(terminalIn());
    if (group < 0 || group == getpgrp()) return true;
    return setForeground(getpgrp());
}

void endForegroundLost() noexcept {
    restoreDescriptors();
    // The lock screen must not stay over a terminal that another group reads.
    writeAll(terminalOut(), "\x1b[H\x1b[2J", 7);
    restore();
    static const char line[] = "quorl: another process group took the terminal's foreground and "
                               "it could not be taken back: the lock ended\n";
    writeAll(STDERR_FILENO, line, sizeof line - 1);
    _exit(1);
}

} // namespace quorl::handover
