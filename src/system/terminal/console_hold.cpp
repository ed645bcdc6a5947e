// Holds every virtual console while the lock is on: the checks before the start, the state file
// a killed lock leaves behind, and the release that a signal handler may run.
#include "system/terminal/console_hold.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/vt.h>
#include <sys/file.h>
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
// The width of the largest pid (PID_MAX_LIMIT, 4194304), to which the state file pads its own.
constexpr int PidDigits = 7;
// Tries at claiming a file that a release unlinks each time between its open and its lock.
constexpr int ClaimTries = 8;

// Everything the release needs, reachable from a signal handler without locks or allocation.
struct Hold {
    int tty = -1;    // the virtual console the lock runs on
    int state = -1;  // the state file, open and locked: the hold itself (see the header)
    int sysrq = -1;  // the SysRq setting, open for writing; -1 when the kernel has none
    char original[16] = {};  // the setting's text to write back
    std::size_t originalLength = 0;
    std::atomic<bool> engaged{false};
};
Hold h;

// The numbers and the comparisons of the state file's few shapes.
std::string decimal(long n, int width = 0) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%0*ld", width, n);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string octal(unsigned n) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%04o", n);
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

std::string complaint(const std::string& what, int error) {
    return std::string("quorl --all needs root (CAP_SYS_TTY_CONFIG, CAP_SYSLOG and the right to "
                       "write ") + SysrqPath + "): " + what + ": " + std::strerror(error);
}

// Reads at most `limit` bytes of a file into text; false when it cannot be opened or read.
bool readSmall(const char* path, std::size_t limit, std::string& text) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char buffer[MaxReadBytes];
    const ssize_t n = ::read(fd, buffer, limit < sizeof buffer ? limit : sizeof buffer);
    ::close(fd);
    if (n < 0) return false;
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// The state file's text, read from its start.
std::optional<Saved> stateOf(int fd) {
    char buffer[MaxStateBytes];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    return parseState(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// The directory a path is in, for the line that says it is missing.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The state file claimed for this process and `saved` written in it, at a take or at a lock
// again after the unlock (sysrqNow the setting found then): the line why not, or nothing;
// heldElsewhere tells a running lock that holds it from the other reasons.
std::string claimHold(int sysrqNow, Saved& saved, bool& heldElsewhere) {
    std::string why;
    const int dir = openStateDirectory(StateDirectory, true, why);
    if (dir < 0) return "quorl --all: " + why;
    const StateClaim claim = claimState(dir, true);
    ::close(dir);
    heldElsewhere = claim.holder >= 0;
    if (claim.fd < 0) return "quorl --all: " + claim.why;
    saved = savedAtTake(claim.left, sysrqNow, ::getpid());
    // Written before anything changes, so a kill at any moment leaves the way back.
    if (!rewriteState(claim.fd, saved)) {
        why = std::string("quorl --all cannot write ") + StateFile + ": " + std::strerror(errno);
        // A file made here holds nothing yet; one that a dead lock left keeps its way back.
        if (!claim.left) ::unlink(StateFile);
        ::close(claim.fd);
        return why;
    }
    h.state = claim.fd;
    return {};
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
    if (readSmall("/proc/cmdline", MaxReadBytes, cmdline) && sysrqForcedOn(cmdline))
        return "quorl --all cannot turn SysRq off: the kernel was started with "
               "sysrq_always_enabled";
    return {};
}

std::string takeSteps(int fd) {
    if (std::string why = checkConsole(fd); !why.empty()) return why;
    int now = -1;
    if (std::string why = openSysrq(now); !why.empty()) return why;
    h.tty = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (h.tty < 0) return complaint("keeping the console open", errno);
    Saved saved;
    bool heldElsewhere = false;
    if (std::string why = claimHold(now, saved, heldElsewhere); !why.empty()) return why;
    if (saved.sysrq >= 0) {
        const int n = std::snprintf(h.original, sizeof h.original, "%d\n", saved.sysrq);
        h.originalLength = static_cast<std::size_t>(n);
    }
    return engage();
}

} // namespace

std::optional<long> wholeNumber(std::string_view text) {
    long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || n < 0)
        return std::nullopt;
    return n;
}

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

// The pid padded to the width of the largest: a text written over one that a dead lock left is
// never shorter, so a kill between the write and the cut leaves a whole text.
std::string stateText(const Saved& saved) {
    return "sysrq " + decimal(saved.sysrq) + "\npid " + decimal(saved.pid, PidDigits) + "\n";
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

Saved savedAtTake(const std::optional<Saved>& left, int sysrqNow, long pid) {
    return Saved{left ? left->sysrq : sysrqNow, pid};
}

int openStateDirectory(const char* path, bool make, std::string& why) {
    const std::string name(path);
    if (make && ::mkdir(path, 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        why = "cannot make the state directory " + name + ": " + std::strerror(error);
        if (error == ENOENT) why += " (" + parentOf(name) + " is missing)";
        errno = error;
        return -1;
    }
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        const int error = errno;
        why = "cannot open the state directory " + name + ": " +
              (error == ENOTDIR || error == ELOOP ? "it is not a directory (a link or a file)"
                                                  : std::strerror(error));
        errno = error;
        return -1;
    }
    struct stat st {};
    if (::fstat(dir, &st) != 0) {
        why = "cannot read the state directory " + name + ": " + std::strerror(errno);
    } else if (st.st_uid != ::geteuid()) {
        why = "the state directory " + name + " belongs to user " + decimal(st.st_uid) +
              ", not to this one (" + decimal(::geteuid()) + ")";
    } else if ((st.st_mode & 022) != 0) {
        why = "the state directory " + name + " has mode " + octal(st.st_mode & 07777) +
              ": its group or others could change the way back; it must be 0700";
    } else {
        return dir;
    }
    ::close(dir);
    errno = EPERM;
    return -1;
}

StateClaim claimState(int dir, bool make) {
    StateClaim claim;
    const int flags =
        O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | (make ? O_CREAT : 0);
    for (int tries = 0; tries < ClaimTries; ++tries) {
        const int fd = ::openat(dir, StateName, flags, 0600);
        if (fd < 0) {
            if (!make && errno == ENOENT) return claim;
            claim.why = std::string("cannot open ") + StateFile + ": " + std::strerror(errno);
            return claim;
        }
        // Never a link (O_NOFOLLOW), a FIFO or a device, nor a file another user made.
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
            ::close(fd);
            claim.why = std::string(StateFile) + " is not a plain file of this user's";
            return claim;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const auto held = stateOf(fd);
            ::close(fd);
            if (error != EWOULDBLOCK) {
                claim.why = std::string("cannot lock ") + StateFile + ": " + std::strerror(error);
                return claim;
            }
            // The pid is the holder's own word, read for the line only: the lock is the fact.
            claim.holder = held ? held->pid : 0;
            claim.why = "the consoles are held by a running lock (" +
                        (held ? "process " + decimal(held->pid) + ", as " + StateFile + " says)"
                              : "that has not written " + std::string(StateFile) + " yet)");
            return claim;
        }
        // A release unlinks the file while it holds the lock: one opened before that and locked
        // after it is no longer the directory's, and the file is opened again.
        if (::fstatat(dir, StateName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named)) {
            claim.fd = fd;
            claim.left = stateOf(fd);
            return claim;
        }
        ::close(fd);
    }
    claim.why = std::string(StateFile) + " was replaced at every try to lock it";
    return claim;
}

bool rewriteState(int fd, const Saved& saved) {
    const std::string text = stateText(saved);
    return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
           ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

std::string take(int fd) {
    std::string why = takeSteps(fd);
    if (why.empty()) {
        taken = true;
        return why;
    }
    releaseTaken();
    for (int* held : {&h.sysrq, &h.tty, &h.state}) {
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

void followTaken(bool locked) noexcept {
    if (!locked) return releaseTaken();
    if (h.engaged) return;
    // Locked again after the unlock (the settings editor failed): the same hold once more. The
    // rights were there at the start; should a step fail now, this terminal stays locked.
    // A running lock of another console that took them meanwhile holds them for both.
    try {
        const int original = h.originalLength > 0
            ? parseSysrq(std::string_view(h.original, h.originalLength)).value_or(-1)
            : -1;
        Saved saved;
        bool heldElsewhere = false;
        if (h.state < 0 && !claimHold(original, saved, heldElsewhere).empty() && heldElsewhere)
            return;
        engage();
    } catch (...) {
    }
}

// The state file let go of: emptied and unlinked when it is still the directory's, so that a
// process sharing the hold finds it given back. Async-signal-safe.
void dropState() noexcept {
    if (h.state < 0) return;
    struct stat opened {}, named {};
    if (::fstat(h.state, &opened) == 0 && ::stat(StateFile, &named) == 0 &&
        sameFile(opened, named)) {
        [[maybe_unused]] const int cut = ::ftruncate(h.state, 0);
        ::unlink(StateFile);
    }
    ::close(h.state);
    h.state = -1;
}

// Whether a process that shares this hold (one side of a fork after the take) gave it back:
// the file is empty then. Async-signal-safe.
bool givenBackElsewhere() noexcept {
    struct stat st {};
    return h.state >= 0 && ::fstat(h.state, &st) == 0 && st.st_size == 0;
}

void releaseTaken() noexcept {
    if (!h.engaged.exchange(false)) return;
    const int saved = errno;
    if (givenBackElsewhere()) {
        ::close(h.state);
        h.state = -1;
        errno = saved;
        return;
    }
    unlockSwitching();
    if (h.sysrq >= 0 && h.originalLength > 0)
        [[maybe_unused]] const ssize_t n = ::pwrite(h.sysrq, h.original, h.originalLength, 0);
    ::klogctl(ConsoleOn, nullptr, 0);
    dropState();
    errno = saved;
}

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

namespace {

// The console's log level, the first field of /proc/sys/kernel/printk; nothing when it cannot be
// read. Muting saves the level and sets the lowest; letting messages through puts the saved one
// back and does nothing when none was saved, so the level before and after tells which it was.
std::optional<long> consoleLogLevel() {
    std::string text;
    if (!readSmall("/proc/sys/kernel/printk", 64, text)) return std::nullopt;
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return wholeNumber(std::string_view(text.data(), end));
}

// What letting kernel messages through did, for the release's line.
const char* messagesLetThrough() {
    const auto before = consoleLogLevel();
    ::klogctl(ConsoleOn, nullptr, 0);
    const auto after = consoleLogLevel();
    if (before && after && *before == *after) return "kernel messages were on the console already";
    return "kernel messages back on the console";
}

} // namespace

void letGo() noexcept {
    releaseTaken();
    if (h.tty >= 0) ::close(h.tty);
    h.tty = -1;
}

int releaseLeftHold() {
    StateClaim claim = claimLeftHold();
    if (!claim.why.empty()) {
        std::fprintf(stderr, "quorl --release-consoles: %s%s\n", claim.why.c_str(),
                     claim.holder >= 0 ? "; unlock it or kill it first" : "");
        return 1;
    }
    // Held while the consoles are given back: a new --all waits for the end of it.
    h.state = claim.fd;
    const std::optional<Saved>& left = claim.left;
    const int any = ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (any < 0 || ::ioctl(any, VT_UNLOCKSWITCH, 0) != 0) {
        const int error = errno;
        if (any >= 0) ::close(any);
        std::fprintf(stderr, "quorl --release-consoles needs root on a machine with virtual "
                             "consoles: %s\n", std::strerror(error));
        return 1;
    }
    ::close(any);
    const char* messages = messagesLetThrough();
    if (!left) {
        // Nothing says a lock held anything: switching may not have been locked either.
        std::fprintf(stderr, "quorl: no hold of a lock was saved in %s: console switching is "
                             "unlocked, %s, SysRq left as it is\n", StateFile, messages);
        return 0;
    }
    if (left->sysrq < 0) {
        std::fprintf(stderr, "quorl: console switching unlocked, %s; no SysRq setting was saved "
                             "in %s, it stays as it is\n", messages, StateFile);
        dropState();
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
    dropState();
    std::fprintf(stderr, "quorl: console switching unlocked, %s, SysRq set back to %d\n",
                 messages, left->sysrq);
    return 0;
}

} // namespace quorl::consolehold
