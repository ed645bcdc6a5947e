// Holds every virtual console while the lock is on: the checks before the start, the state file
// a killed lock leaves behind, and the release that a signal handler may run.
#include "platform/terminal/console_hold.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quorl::consolehold {

namespace {

constexpr int ConsoleOff = 6, ConsoleOn = 7;  // SYSLOG_ACTION_CONSOLE_OFF and _ON
constexpr const char* SysrqPath = "/proc/sys/kernel/sysrq";
constexpr const char* StateName = "consoles";
constexpr std::size_t MaxStateBytes = 256;
constexpr std::size_t MaxReadBytes = 4096;  // the most of any file read here (the kernel's line)

// Everything the release needs, reachable from a signal handler without locks or allocation.
struct Hold {
    int tty = -1;    // the virtual console the lock runs on
    int sysrq = -1;  // the SysRq setting, open for writing; -1 when the kernel has none
    char original[16] = {};  // the setting's text to write back
    std::size_t originalLength = 0;
    std::atomic<bool> engaged{false};
};
Hold h;

// Written out here: std::to_string and string_view's searches are library templates, which would
// stay with the code every start runs (src/cold_code.ld.in moves only this file's own functions).
std::string decimal(long n) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%ld", n);
    return std::string(text, static_cast<std::size_t>(length));
}

bool same(std::string_view text, std::string_view other) {
    return text.size() == other.size() && std::memcmp(text.data(), other.data(), text.size()) == 0;
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && std::memcmp(text.data(), start.data(), start.size()) == 0;
}

std::size_t lineEnd(std::string_view text) {
    const void* at = std::memchr(text.data(), '\n', text.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : text.size();
}

std::optional<long> wholeNumber(std::string_view text) {
    long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || n < 0)
        return std::nullopt;
    return n;
}

std::string complaint(const std::string& what, int error) {
    return std::string("quorl --all needs root (CAP_SYS_TTY_CONFIG, CAP_SYSLOG and the right to "
                       "write ") + SysrqPath + "): " + what + ": " + std::strerror(error);
}

// Reads at most `limit` bytes of a file opened with `flags` into text; false when the file
// cannot be opened or read.
bool readSmall(int dir, const char* name, int flags, std::size_t limit, std::string& text) {
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
    if (fd < 0) return false;
    struct stat st {};
    char buffer[MaxReadBytes];
    ssize_t n = -1;
    // Read with O_NOFOLLOW, as the state file is, a file must be a plain one of this user,
    // never a link, a FIFO or a device.
    if ((flags & O_NOFOLLOW) == 0 ||
        (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()))
        n = ::read(fd, buffer, limit < sizeof buffer ? limit : sizeof buffer);
    ::close(fd);
    if (n < 0) return false;
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// The state directory, made if absent; refused unless it is a directory of this user that
// nobody else may write to.
int openStateDirectory() {
    if (::mkdir(StateDirectory, 0700) != 0 && errno != EEXIST) return -1;
    const int dir = ::open(StateDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat st {};
    if (::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        ::close(dir);
        errno = EPERM;
        return -1;
    }
    return dir;
}

std::optional<Saved> readState() {
    const int dir = ::open(StateDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return std::nullopt;
    std::string text;
    const bool read = readSmall(dir, StateName, O_NOFOLLOW | O_NONBLOCK, MaxStateBytes, text);
    ::close(dir);
    return read ? parseState(text) : std::nullopt;
}

bool writeState(const Saved& saved) {
    const int dir = openStateDirectory();
    if (dir < 0) return false;
    const int fd = ::openat(dir, StateName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            0600);
    ::close(dir);
    if (fd < 0) return false;
    const std::string text = stateText(saved);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Whether the process named in the state file is a lock still running (not this process).
bool holderRunning(long pid) {
    if (pid <= 0 || pid == ::getpid()) return false;
    const std::string path = "/proc/" + decimal(pid);
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    std::string comm;
    const bool read = readSmall(dir, "comm", 0, 32, comm);
    ::close(dir);
    return read && same(comm, "quorl\n");
}

// Switching unlocked through the console, or through the current one when the lock's terminal
// was hung up. Async-signal-safe.
void unlockSwitching() noexcept {
    if (h.tty >= 0 && ::ioctl(h.tty, VT_UNLOCKSWITCH, 0) == 0) return;
    const int any = ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (any < 0) return;
    ::ioctl(any, VT_UNLOCKSWITCH, 0);
    ::close(any);
}

// Switching locked, SysRq off, kernel messages off the console: the reason it failed, or
// nothing. What was done before a failure stays for release() to undo.
std::string engage() {
    h.engaged = true;
    if (::ioctl(h.tty, VT_LOCKSWITCH, 0) != 0)
        return complaint("locking the console switch", errno);
    if (h.sysrq >= 0 && ::pwrite(h.sysrq, "0\n", 2, 0) != 2)
        return complaint("turning SysRq off", errno);
    if (::klogctl(ConsoleOff, nullptr, 0) != 0)
        return complaint("keeping kernel messages off the console", errno);
    return {};
}

// The SysRq file open for writing and its value now, or the reason not.
std::string openSysrq(int& value) {
    h.sysrq = ::open(SysrqPath, O_RDWR | O_CLOEXEC);
    if (h.sysrq < 0) {
        if (errno == ENOENT) return {};  // a kernel without SysRq: nothing to turn off
        return complaint("opening the SysRq setting", errno);
    }
    char text[32];
    const ssize_t n = ::pread(h.sysrq, text, sizeof text, 0);
    const auto parsed = n > 0 ? parseSysrq(std::string_view(text, static_cast<std::size_t>(n)))
                              : std::nullopt;
    if (!parsed) return std::string("quorl --all cannot read ") + SysrqPath;
    value = *parsed;
    return {};
}

std::string checkConsole(int fd) {
    // The device behind the descriptor: /dev/tty and /dev/console name their terminal only so.
    unsigned device = 0;
    if (::ioctl(fd, TIOCGDEV, &device) != 0 || !isVirtualConsole(major(device), minor(device)))
        return "quorl --all locks every virtual console and must run on one (/dev/tty1 to "
               "/dev/tty63); this terminal is not one";
    std::string cmdline;
    if (readSmall(AT_FDCWD, "/proc/cmdline", 0, MaxReadBytes, cmdline) && sysrqForcedOn(cmdline))
        return "quorl --all cannot turn SysRq off: the kernel was started with "
               "sysrq_always_enabled";
    return {};
}

std::string takeSteps(int fd) {
    if (std::string why = checkConsole(fd); !why.empty()) return why;
    int now = -1;
    if (std::string why = openSysrq(now); !why.empty()) return why;
    // A lock killed before left its state: the setting found then is the one to put back, as
    // the one now is that lock's 0.
    Saved saved{now, ::getpid()};
    if (const auto left = readState()) {
        if (holderRunning(left->pid))
            return "quorl --all: process " + decimal(left->pid) +
                   " already holds the consoles";
        saved.sysrq = left->sysrq;
    }
    if (saved.sysrq >= 0) {
        const int n = std::snprintf(h.original, sizeof h.original, "%d\n", saved.sysrq);
        h.originalLength = static_cast<std::size_t>(n);
    }
    h.tty = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (h.tty < 0) return complaint("keeping the console open", errno);
    // Written before anything changes, so a kill at any moment leaves the way back.
    if (!writeState(saved)) return complaint("writing " + std::string(StateFile), errno);
    return engage();
}

} // namespace

std::optional<int> parseSysrq(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const auto n = wholeNumber(text);
    if (!n || *n > 0xFFFF) return std::nullopt;
    return static_cast<int>(*n);
}

bool sysrqForcedOn(std::string_view cmdline) {
    constexpr std::string_view word = "sysrq_always_enabled";
    // Word by word: the bare word, or =1/=y; =0 or =n leaves the setting in charge.
    while (!cmdline.empty()) {
        std::size_t end = 0;
        while (end < cmdline.size() && cmdline[end] != ' ' && cmdline[end] != '\n') ++end;
        const std::string_view arg(cmdline.data(), end);
        cmdline.remove_prefix(end < cmdline.size() ? end + 1 : end);
        if (!startsWith(arg, word)) continue;
        const std::string_view rest(arg.data() + word.size(), arg.size() - word.size());
        if (rest.empty() || same(rest, "=1") || same(rest, "=y") || same(rest, "=Y")) return true;
    }
    return false;
}

std::string stateText(const Saved& saved) {
    return "sysrq " + decimal(saved.sysrq) + "\npid " + decimal(saved.pid) + "\n";
}

std::optional<Saved> parseState(std::string_view text) {
    Saved saved;
    int fields = 0;
    while (!text.empty()) {
        const std::size_t end = lineEnd(text);
        if (end == text.size()) return std::nullopt;
        const std::string_view line(text.data(), end);
        text.remove_prefix(end + 1);
        if (startsWith(line, "sysrq ") && !(fields & 1)) {
            const std::string_view value(line.data() + 6, line.size() - 6);
            const auto n = same(value, "-1") ? std::optional<int>(-1) : parseSysrq(value);
            if (!n) return std::nullopt;
            saved.sysrq = *n;
            fields |= 1;
        } else if (startsWith(line, "pid ") && !(fields & 2)) {
            const auto n = wholeNumber(std::string_view(line.data() + 4, line.size() - 4));
            if (!n) return std::nullopt;
            saved.pid = *n;
            fields |= 2;
        } else {
            return std::nullopt;
        }
    }
    if (fields != 3) return std::nullopt;
    return saved;
}

std::string take(int fd) {
    std::string why = takeSteps(fd);
    if (why.empty()) {
        taken = true;
        return why;
    }
    releaseTaken();
    if (h.sysrq >= 0) ::close(h.sysrq);
    if (h.tty >= 0) ::close(h.tty);
    h.sysrq = h.tty = -1;
    return why;
}

bool takeOrSayWhy(int fd) {
    const std::string why = take(fd);
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return why.empty();
}

void followTaken(bool locked) noexcept {
    if (!locked) return releaseTaken();
    if (h.engaged) return;
    // Locked again after the unlock (the settings editor failed): the same hold once more. The
    // rights were there at the start; should a step fail now, this terminal stays locked.
    try {
        Saved saved{-1, ::getpid()};
        if (h.originalLength > 0)
            saved.sysrq = parseSysrq(std::string_view(h.original, h.originalLength)).value_or(-1);
        writeState(saved);
        engage();
    } catch (...) {
    }
}

void releaseTaken() noexcept {
    if (!h.engaged.exchange(false)) return;
    const int saved = errno;
    unlockSwitching();
    if (h.sysrq >= 0 && h.originalLength > 0)
        [[maybe_unused]] const ssize_t n = ::pwrite(h.sysrq, h.original, h.originalLength, 0);
    ::klogctl(ConsoleOn, nullptr, 0);
    ::unlink(StateFile);
    errno = saved;
}

int releaseLeftHold() {
    const auto left = readState();
    if (left && holderRunning(left->pid)) {
        std::fprintf(stderr, "quorl: process %ld holds the consoles and is still running; unlock "
                             "it or kill it first\n", left->pid);
        return 1;
    }
    const int any = ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (any < 0 || ::ioctl(any, VT_UNLOCKSWITCH, 0) != 0) {
        const int error = errno;
        if (any >= 0) ::close(any);
        std::fprintf(stderr, "quorl --release-consoles needs root on a machine with virtual "
                             "consoles: %s\n", std::strerror(error));
        return 1;
    }
    ::close(any);
    ::klogctl(ConsoleOn, nullptr, 0);
    if (!left || left->sysrq < 0) {
        std::fprintf(stderr, "quorl: console switching unlocked, kernel messages back on the "
                             "console; no SysRq setting was saved in %s, it stays as it is\n",
                     StateFile);
        return 0;
    }
    const int fd = ::open(SysrqPath, O_WRONLY | O_CLOEXEC);
    const std::string text = decimal(left->sysrq) + "\n";
    const bool put = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                    static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    if (!put) {
        std::fprintf(stderr, "quorl: console switching unlocked, but %s could not be set back "
                             "to %d: %s\n", SysrqPath, left->sysrq, std::strerror(errno));
        return 1;
    }
    ::unlink(StateFile);
    std::fprintf(stderr, "quorl: console switching unlocked, kernel messages back on the "
                         "console, SysRq set back to %d\n", left->sysrq);
    return 0;
}

} // namespace quorl::consolehold
