// What the file channel says about a file it cannot use, and why it may not use one: the lines
// name the file with its directory.
#include "system/file_messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "system/posix_files.h"

namespace quorl::file_messages {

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

std::string openFailure(const std::string& what, const std::string& name, int err) {
    if (err == ELOOP) return what + " " + shownName(name) + ": a symbolic link";
    return failure(what, name, err);
}

std::string refusalOf(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    const char* why = untrustedBecause(st, ::geteuid());
    return why ? why : "";
}

} // namespace quorl::file_messages
