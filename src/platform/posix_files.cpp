// The file channel on POSIX files: reading in blocks, the settings file replaced atomically, and
// log records appended with one write that is cut off again when the disk takes only part of it.
#include "platform/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/error.h"

namespace quorl {

std::string currentDirectory() {
    char* const dir = ::getcwd(nullptr, 0);
    std::string path = dir ? dir : ".";
    std::free(dir);
    return path;
}

namespace {

// A name as the messages give it: with its directory, so a line read after the run, perhaps in
// another directory, says which file it was.
std::string shownName(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    const std::string dir = currentDirectory();
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

std::string failure(const std::string& what, const std::string& name, int err) {
    return what + " " + shownName(name) + ": " + std::strerror(err);
}

[[noreturn]] void fail(const std::string& what, const std::string& name, int err) {
    throw ProgramError(failure(what, name, err));
}

// The directory part of a name, with its slash ("" for a name in the current directory).
std::string directoryOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string baseOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// What a failed open(2) says; with O_NOFOLLOW, ELOOP means the name is a symbolic link.
std::string openFailure(const std::string& what, const std::string& name, int err) {
    if (err == ELOOP) return what + " " + shownName(name) + ": a symbolic link";
    return failure(what, name, err);
}

// Why the file just opened on fd may not be used, or "" when it may; st is filled for later use.
std::string refusalOf(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    const char* why = untrustedBecause(st, ::geteuid());
    return why ? why : "";
}

// Opens a log for appending without following a link. A missing one is made new (O_EXCL), so
// nothing already under the name, such as a dangling link, is ever taken over; one made by
// someone else in between is opened as it is, under the same checks. Non-blocking, so that a
// FIFO in the log's place cannot hold the program in open(2).
int openLog(const std::string& name) {
    constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(name.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A write past the file size limit raises SIGXFSZ, whose default ends the program: ignored
// while the channel writes, so the write fails with EFBIG instead, a failure like a full disk.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};  // an empty mask
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &old_);
    }
    ~FileSizeSignalIgnored() { ::sigaction(SIGXFSZ, &old_, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction old_ {};
};

// Writes everything, continuing after short writes and interruptions.
bool writeAll(int fd, std::string_view bytes) {
    const FileSizeSignalIgnored guard;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// So the rename itself survives a crash; the file is already in place, so a failure here
// does not undo the save.
void syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

const char* untrustedBecause(const struct stat& st, uid_t user) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != user && st.st_uid != 0) return "owned by another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
    if (st.st_nlink != 1) return "a file with other names";
    return nullptr;
}

void PosixFiles::checkClosed() const {
    if (isOpen()) throw ProgramError("a file is already open: " + name_);
}

void PosixFiles::openRead(const std::string& name) {
    if (!openReadIfPresent(name)) fail("cannot open", name, ENOENT);
}

bool PosixFiles::openReadIfPresent(const std::string& name) {
    checkClosed();
    // Non-blocking, so a FIFO put in the file's place cannot hold the start-up in open(2). No
    // link is followed: one planted in the directory could name any file the user can read.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) return false;
    if (fd < 0) throw ProgramError(openFailure("cannot open", name, errno));
    struct stat st {};
    const std::string refused = refusalOf(fd, st);
    if (!refused.empty()) {
        ::close(fd);
        throw ProgramError("cannot read " + shownName(name) + ": " + refused);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    name_ = name;
    data_.clear();
    pos_ = 0;
    atEof_ = false;
    mode_ = Mode::Read;
    return true;
}

void PosixFiles::openWrite(const std::string& name) {
    checkClosed();
    // Dot-prefixed and unique, beside the target so the rename stays on one file system.
    std::string temp = directoryOf(name) + "." + baseOf(name) + ".XXXXXX";
    std::vector<char> buf(temp.begin(), temp.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) fail("cannot write", name, errno);
    temp.assign(buf.data());
    if (::fchmod(fd, 0600) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        fail("cannot write", name, err);
    }
    fd_ = fd;
    name_ = name;
    tempName_ = temp;
    data_.clear();
    mode_ = Mode::Write;
}

bool PosixFiles::fill() {
    if (atEof_) return false;
    data_.resize(BlockSize);
    ssize_t n;
    do {
        n = ::read(fd_, data_.data(), BlockSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int err = errno;
        data_.clear();
        fail("cannot read", name_, err);
    }
    data_.resize(static_cast<std::size_t>(n));
    pos_ = 0;
    atEof_ = n == 0;
    return n > 0;
}

int PosixFiles::peekByte() {
    if (mode_ != Mode::Read) throw ProgramError("no file open for reading");
    if (pos_ >= data_.size() && !fill()) return -1;
    return static_cast<unsigned char>(data_[pos_]);
}

int PosixFiles::getByte() {
    const int b = peekByte();
    if (b >= 0) ++pos_;
    return b;
}

void PosixFiles::write(std::string_view bytes) {
    if (mode_ != Mode::Write) throw ProgramError("no file open for writing");
    data_.append(bytes);
}

void PosixFiles::close() {
    const Mode mode = mode_;
    if (mode == Mode::Write) return commitWrite();
    release();
}

void PosixFiles::commitWrite() {
    // Only the temporary file is touched until the rename: the old file stays whole.
    int err = 0;
    if (!writeAll(fd_, data_)) err = errno;
    else if (::fsync(fd_) != 0) err = errno;
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    if (err == 0 && ::rename(tempName_.c_str(), name_.c_str()) != 0) err = errno;
    const std::string name = name_;
    if (err != 0) {
        release();  // removes the temporary file
        fail("cannot write", name, err);
    }
    tempName_.clear();  // it is the target now
    release();
    syncDirectory(directoryOf(name));
}

std::string PosixFiles::append(const std::string& name, std::string_view record) {
    if (isOpen()) return "a file is already open: " + name_;
    const int fd = openLog(name);
    if (fd < 0) return openFailure("cannot append to", name, errno);
    // A FIFO that does open, a terminal or another device would take the record where no log
    // is kept; a file of another user's or one others can write is no log of the owner's.
    struct stat st {};
    const std::string refused = refusalOf(fd, st);
    if (!refused.empty()) {
        ::close(fd);
        return "cannot append to " + shownName(name) + ": " + refused;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // One write, so the record lands whole or not at all; nothing is written by a retry.
    ssize_t n;
    {
        const FileSizeSignalIgnored guard;
        do {
            n = ::write(fd, record.data(), record.size());
        } while (n < 0 && errno == EINTR);
    }
    int err = n < 0 ? errno : ENOSPC;
    bool ok = n == static_cast<ssize_t>(record.size());
    // A file system that cannot flush (EINVAL) has nothing more to make safe.
    if (ok && ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        ok = false;
        err = errno;
    }
    // A record cut short (a full disk, the file size limit) is removed again.
    if (!ok && n > 0 && ::ftruncate(fd, st.st_size) != 0) {
        // Nothing more can be done here; the failed write is what gets reported.
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok ? std::string() : failure("cannot append to", name, err);
}

void PosixFiles::closeQuietly() noexcept { release(); }

std::string PosixFiles::directory() const { return currentDirectory(); }

// Closes whatever is open without writing anything, and removes an unfinished replacement.
void PosixFiles::release() noexcept {
    if (fd_ >= 0) ::close(fd_);
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    fd_ = -1;
    tempName_.clear();
    data_.clear();
    data_.shrink_to_fit();
    pos_ = 0;
    atEof_ = false;
    mode_ = Mode::Closed;
}

} // namespace quorl
