// The release of a hold that a killed lock left: the state file's lock tells that no lock runs,
// and is held while everything is given back, so that a new --all waits for the end of it.
#include "system/vt/release_left.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <unistd.h>

#include "system/vt/kernel_settings.h"
#include "system/vt/state_file.h"

namespace quorl::vt {

namespace {

// The state a killed lock left, claimed for the release: fd -1 and nothing left when there is
// none; the line why not when a running lock holds it or the directory cannot be trusted.
StateClaim claimLeftHold() {
    std::string why;
    const int dir = openStateDirectory(StateDirectory, false, why);
    if (dir < 0) {
        StateClaim none;
        if (errno != ENOENT) none.why = why;
        return none;
    }
    StateClaim claim = claimState(dir, false);
    ::close(dir);
    return claim;
}

// Whether kernel messages were on the console already. Muting saves the log level and sets the
// lowest; letting messages through puts the saved one back and does nothing when none was
// saved, so the level before and after tells which it was.
bool letMessagesThrough() {
    const auto before = consoleLogLevel();
    ::klogctl(KernelMessagesOn, nullptr, 0);
    const auto after = consoleLogLevel();
    return before && after && *before == *after;
}

bool unlockSwitching() {
    const int any = ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const bool unlocked = any >= 0 && ::ioctl(any, VT_UNLOCKSWITCH, 0) == 0;
    const int error = errno;
    if (any >= 0) ::close(any);
    errno = error;
    return unlocked;
}

bool putSysrqBack(int sysrq) {
    const int fd = ::open(SysrqPath, O_WRONLY | O_CLOEXEC);
    const std::string text = std::to_string(sysrq) + "\n";
    const bool put = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                    static_cast<ssize_t>(text.size());
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return put;
}

} // namespace

HoldReleased releaseLeftHold() {
    using Outcome = HoldReleased::Outcome;
    HoldReleased released;
    released.stateFile = HoldStateFile;
    released.sysrqPath = SysrqPath;
    StateClaim claim = claimLeftHold();
    if (!claim.why.empty()) {
        released.outcome = Outcome::Refused;
        released.why = claim.why;
        released.heldByLock = claim.holder >= 0;
        return released;
    }
    // Held while the vts are given back; closed at the exit when not dropped.
    int state = claim.fd;
    if (!unlockSwitching()) {
        released.outcome = Outcome::SwitchingLocked;
        released.error = errno;
        return released;
    }
    released.messagesWereOn = letMessagesThrough();
    if (!claim.left) {
        released.outcome = Outcome::NothingSaved;
        return released;
    }
    released.sysrq = claim.left->sysrq;
    if (released.sysrq < 0) {
        released.outcome = Outcome::NoSysrqSaved;
        dropState(state);
        return released;
    }
    if (!putSysrqBack(released.sysrq)) {
        released.outcome = Outcome::SysrqNotSetBack;
        released.error = errno;
        return released;
    }
    dropState(state);
    released.outcome = Outcome::SysrqSetBack;
    return released;
}

} // namespace quorl::vt
