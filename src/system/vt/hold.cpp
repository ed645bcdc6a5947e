// The hold on the virtual consoles: the checks before the take, the state file written before
// anything changes, and the release that a signal handler may run.
#include "system/vt/hold.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/vt.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "system/terminal/tty_node.h"
#include "system/vt/kernel_settings.h"
#include "system/vt/state_file.h"
#include "system/vt/texts.h"

namespace quorl::vt::hold {

namespace {

// Everything the release needs, reachable from a signal handler without locks or allocation.
struct HeldVts {
    int tty = -1;    // the vt the lock runs on
    int state = -1;  // the state file, open and locked: the hold itself (state_file.h)
    int sysrq = -1;  // the SysRq setting, open for writing; -1 when the kernel has none
    char original[16] = {};  // the setting's text to write back
    std::size_t originalLength = 0;
    std::atomic<bool> engaged{false};
};
HeldVts heldVts;

std::string complaint(const std::string& what, int error) {
    return std::string("quorl --all needs root (CAP_SYS_TTY_CONFIG, CAP_SYSLOG and the right to "
                       "write ") + SysrqPath + "): " + what + ": " + std::strerror(error);
}

// The state file claimed for this process and `state` written in it, at a take or at a lock
// again after the unlock (sysrqNow the setting found then): the line why not, or nothing;
// heldElsewhere tells a running lock that holds it from the other reasons.
std::string claimHold(int sysrqNow, HoldState& state, bool& heldElsewhere) {
    std::string why;
    const int dir = openStateDirectory(StateDirectory, true, why);
    if (dir < 0) return "quorl --all: " + why;
    const StateClaim claim = claimState(dir, true);
    ::close(dir);
    heldElsewhere = claim.holder >= 0;
    if (claim.fd < 0) return "quorl --all: " + claim.why;
    state = stateAtTake(claim.left, sysrqNow, ::getpid());
    // Written before anything changes, so a kill at any moment leaves the way back.
    if (!rewriteState(claim.fd, state)) {
        why = std::string("quorl --all cannot write ") + HoldStateFile + ": " +
              std::strerror(errno);
        // A file made here holds nothing yet; one that a dead lock left keeps its way back.
        if (!claim.left) ::unlink(HoldStateFile);
        ::close(claim.fd);
        return why;
    }
    heldVts.state = claim.fd;
    return {};
}

// Switching unlocked through the lock's vt, or through the current one when the lock's
// terminal was hung up. Async-signal-safe.
void unlockSwitching() noexcept {
    if (heldVts.tty >= 0 && ::ioctl(heldVts.tty, VT_UNLOCKSWITCH, 0) == 0) return;
    const int any = ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (any < 0) return;
    ::ioctl(any, VT_UNLOCKSWITCH, 0);
    ::close(any);
}

// Switching locked, SysRq off, kernel messages off the console: the reason it failed, or
// nothing. What was done before a failure stays for the release to undo.
std::string engage() {
    heldVts.engaged = true;
    if (::ioctl(heldVts.tty, VT_LOCKSWITCH, 0) != 0)
        return complaint("locking the console switch", errno);
    if (heldVts.sysrq >= 0 && ::pwrite(heldVts.sysrq, "0\n", 2, 0) != 2)
        return complaint("turning SysRq off", errno);
    if (::klogctl(KernelMessagesOff, nullptr, 0) != 0)
        return complaint("keeping kernel messages off the console", errno);
    return {};
}

// The SysRq file open for writing and its value now, or the reason not.
std::string openSysrq(int& value) {
    heldVts.sysrq = ::open(SysrqPath, O_RDWR | O_CLOEXEC);
    if (heldVts.sysrq < 0) {
        if (errno == ENOENT) return {};  // a kernel without SysRq: nothing to turn off
        return complaint("opening the SysRq setting", errno);
    }
    char text[32];
    const ssize_t n = ::pread(heldVts.sysrq, text, sizeof text, 0);
    const auto parsed = n > 0 ? parseSysrq(std::string_view(text, static_cast<std::size_t>(n)))
                              : std::nullopt;
    if (!parsed) return std::string("quorl --all cannot read ") + SysrqPath;
    value = *parsed;
    return {};
}

std::string checkVt(int fd) {
    // The device behind the descriptor: /dev/tty and /dev/console name their terminal only so.
    unsigned device = 0;
    if (::ioctl(fd, TIOCGDEV, &device) != 0 || !isVirtualConsole(major(device), minor(device)))
        return "quorl --all locks every virtual console and must run on one (/dev/tty1 to "
               "/dev/tty63); this terminal is not one";
    std::string cmdline;
    if (readSetting("/proc/cmdline", MaxSettingBytes, cmdline) && sysrqForcedOn(cmdline))
        return "quorl --all cannot turn SysRq off: the kernel was started with "
               "sysrq_always_enabled";
    return {};
}

std::string takeSteps(int fd) {
    if (std::string why = checkVt(fd); !why.empty()) return why;
    int now = -1;
    if (std::string why = openSysrq(now); !why.empty()) return why;
    heldVts.tty = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (heldVts.tty < 0) return complaint("keeping the console open", errno);
    HoldState state;
    bool heldElsewhere = false;
    if (std::string why = claimHold(now, state, heldElsewhere); !why.empty()) return why;
    if (state.sysrq >= 0) {
        const int n = std::snprintf(heldVts.original, sizeof heldVts.original, "%d\n", state.sysrq);
        heldVts.originalLength = static_cast<std::size_t>(n);
    }
    return engage();
}

} // namespace

std::string take(int fd) {
    std::string why = takeSteps(fd);
    if (why.empty()) {
        taken = true;
        return why;
    }
    releaseTaken();
    for (int* held : {&heldVts.sysrq, &heldVts.tty, &heldVts.state}) {
        if (*held >= 0) ::close(*held);
        *held = -1;
    }
    return why;
}

bool takeOrSayWhy(int fd) {
    const std::string why = take(fd);
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return why.empty();
}

// The SysRq setting found at the take; -1 when the kernel had none.
int originalSysrq() {
    return heldVts.originalLength > 0
        ? parseSysrq(std::string_view(heldVts.original, heldVts.originalLength)).value_or(-1)
        : -1;
}

void followTaken(bool locked) noexcept {
    if (!locked) return releaseTaken();
    if (heldVts.engaged) return;
    // Locked again after the unlock (the settings editor failed): the same hold once more. The
    // rights were there at the start; should a step fail now, this terminal stays locked.
    // A running lock of another vt that took them meanwhile holds them for both.
    try {
        const int original = originalSysrq();
        HoldState state;
        bool heldElsewhere = false;
        if (heldVts.state < 0 && !claimHold(original, state, heldElsewhere).empty() &&
            heldElsewhere)
            return;
        engage();
    } catch (...) {
    }
}

void reclaimTaken() noexcept {
    if (!heldVts.engaged || !givenBackElsewhere(heldVts.state)) return;
    ::close(heldVts.state);
    heldVts.state = -1;
    try {
        HoldState state;
        bool heldElsewhere = false;
        // A running lock of another vt that took them meanwhile gives them back itself.
        if (!claimHold(originalSysrq(), state, heldElsewhere).empty() && heldElsewhere)
            heldVts.engaged = false;
    } catch (...) {
    }
}

void releaseTaken() noexcept {
    if (!heldVts.engaged.exchange(false)) return;
    const int saved = errno;
    if (givenBackElsewhere(heldVts.state)) {
        ::close(heldVts.state);
        heldVts.state = -1;
        errno = saved;
        return;
    }
    unlockSwitching();
    if (heldVts.sysrq >= 0 && heldVts.originalLength > 0)
        [[maybe_unused]] const ssize_t n =
            ::pwrite(heldVts.sysrq, heldVts.original, heldVts.originalLength, 0);
    ::klogctl(KernelMessagesOn, nullptr, 0);
    dropState(heldVts.state);
    errno = saved;
}

void letGo() noexcept {
    releaseTaken();
    if (heldVts.tty >= 0) ::close(heldVts.tty);
    heldVts.tty = -1;
}

} // namespace quorl::vt::hold
