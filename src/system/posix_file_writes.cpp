// The file channel's write side: the settings file replaced atomically, and log records
// appended with one write that is cut off again when the disk takes only part of it.
#include "system/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/error.h"
#include "system/file_messages.h"

namespace quorl {

using file_messages::fail;
using file_messages::failure;
using file_messages::openFailure;
using file_messages::refusalOf;
using file_messages::shownName;

namespace {

// The directory part of a name, with its slash ("" for a name in the current directory).
std::string directoryOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string baseOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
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

void PosixFiles::write(std::string_view bytes) {
    if (mode_ != Mode::Write) throw ProgramError("no file open for writing");
    data_.append(bytes);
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
} // namespace quorl
