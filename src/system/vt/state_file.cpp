// The state file: opened never through a link, locked without waiting, and read or written whole
// at its start, so a kill at any moment leaves either text, never a mix.
#include "system/vt/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::vt {

namespace {

constexpr const char* StateName = "consoles";
constexpr std::size_t MaxStateBytes = 256;
// Tries at claiming a file that a release unlinks each time between its open and its lock.
constexpr int ClaimTries = 8;

// The state file's text, read from its start.
std::optional<HoldState> stateOf(int fd) {
    char buffer[MaxStateBytes];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    return parseHoldState(std::string_view(buffer, static_cast<std::size_t>(n)));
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

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

} // namespace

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
        why = "the state directory " + name + " belongs to user " + std::to_string(st.st_uid) +
              ", not to this one (" + std::to_string(::geteuid()) + ")";
    } else if ((st.st_mode & 022) != 0) {
        why = "the state directory " + name + " has mode " + modeText(st.st_mode & 07777) +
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
            claim.why = std::string("cannot open ") + HoldStateFile + ": " + std::strerror(errno);
            return claim;
        }
        // Never a link (O_NOFOLLOW), a FIFO or a device, nor a file another user made.
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
            ::close(fd);
            claim.why = std::string(HoldStateFile) + " is not a plain file of this user's";
            return claim;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const auto held = stateOf(fd);
            ::close(fd);
            if (error != EWOULDBLOCK) {
                claim.why =
                    std::string("cannot lock ") + HoldStateFile + ": " + std::strerror(error);
                return claim;
            }
            // The pid is the holder's own word, read for the line only: the lock is the fact.
            claim.holder = held ? held->pid : 0;
            claim.why = "the consoles are held by a running lock (" +
                        (held ? "process " + std::to_string(held->pid) + ", as " + HoldStateFile +
                                    " says)"
                              : "that has not written " + std::string(HoldStateFile) + " yet)");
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
    claim.why = std::string(HoldStateFile) + " was replaced at every try to lock it";
    return claim;
}

bool rewriteState(int fd, const HoldState& state) {
    const std::string text = holdStateText(state);
    return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
           ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

bool givenBackElsewhere(int fd) noexcept {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size == 0;
}

void dropState(int& fd) noexcept {
    if (fd < 0) return;
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) == 0 && ::stat(HoldStateFile, &named) == 0 &&
        sameFile(opened, named)) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, 0);
        ::unlink(HoldStateFile);
    }
    ::close(fd);
    fd = -1;
}

} // namespace quorl::vt
