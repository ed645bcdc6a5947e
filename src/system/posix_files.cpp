// The file channel on POSIX files, its read side: the files opened and read in blocks, what its
// messages name; the writes are in posix_file_writes.cpp, which the waiting lock never runs.
#include "system/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "system/file_messages.h"

namespace quorl {

// Only messages name the directory: cold (src/cold_code.ld).
[[gnu::cold]] std::string currentDirectory() {
    char* const dir = ::getcwd(nullptr, 0);
    std::string path = dir ? dir : ".";
    std::free(dir);
    return path;
}

const char* untrustedBecause(const struct stat& st, uid_t user) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != user && st.st_uid != 0) return "owned by another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
    if (st.st_nlink != 1) return "a file with other names";
    return nullptr;
}

using file_messages::fail;
using file_messages::openFailure;
using file_messages::refusalOf;
using file_messages::shownName;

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

void PosixFiles::close() {
    const Mode mode = mode_;
    if (mode == Mode::Write) return commitWrite();
    release();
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
