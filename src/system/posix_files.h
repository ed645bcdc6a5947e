// The file channel on POSIX files in the current directory: buffered reading, settings written
// by atomic replace, log records appended whole or not at all, to regular files only.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quorl {

// The directory the program runs in, "." when it cannot be told (removed since, or a parent
// that may not be read).
std::string currentDirectory();

// Why a file found under one of the program's names may not be used, or nullptr when it may.
// Anyone who can write the directory can plant a file or a link there, so, as OpenSSH's
// StrictModes does, only a regular file of one name, owned by the user or by root and writable
// by nobody else, is trusted.
const char* untrustedBecause(const struct stat& st, uid_t user);

class PosixFiles : public FileChannel {
public:
    PosixFiles() = default;
    PosixFiles(const PosixFiles&) = delete;
    PosixFiles& operator=(const PosixFiles&) = delete;
    ~PosixFiles() override { closeQuietly(); }

    // Refuses a symbolic link, a file that cannot be opened and one that is not trusted.
    void openRead(const std::string& name) override;
    bool openReadIfPresent(const std::string& name) override;
    // Writes into a new file beside the target, mode 0600; close() renames it over the target.
    [[gnu::cold]] void openWrite(const std::string& name) override;
    // Creates the file new with mode 0600 when missing; refuses a symbolic link and anything
    // but a trusted regular file.
    [[gnu::cold]] std::string append(const std::string& name, std::string_view record) override;
    int peekByte() override;
    int getByte() override;
    void write(std::string_view bytes) override;
    void close() override;
    void closeQuietly() noexcept override;
    bool isOpen() const override { return mode_ != Mode::Closed; }
    // Asked when it is needed (in a message, after the run) rather than kept from the start:
    // the program changes directory only before the channel exists.
    std::string directory() const override;

private:
    enum class Mode { Closed, Read, Write };
    static constexpr std::size_t BlockSize = 4096;

    void checkClosed() const;
    bool fill();
    void commitWrite();
    void release() noexcept;

    Mode mode_ = Mode::Closed;
    int fd_ = -1;
    std::string name_;      // the file as the caller named it
    std::string tempName_;  // the file being written in its place (write mode)
    std::string data_;      // a block read, or everything written so far
    std::size_t pos_ = 0;   // next byte of data_ to read
    bool atEof_ = false;
};

} // namespace quorl
