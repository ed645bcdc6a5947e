// The checks before the takeover: who holds the terminal, and whether the descriptors and the
// memory of the whole run are there, each asked of the kernel without changing anything.
#include "platform/terminal/start_checks.h"

#include <fcntl.h>
#include <initializer_list>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace quorl {

TerminalHolders holdersOf(int fd) {
    // Both fail (ENOTTY) for a terminal that is not this process's controlling terminal.
    return {tcgetsid(fd), getsid(0), tcgetpgrp(fd), getpgrp()};
}

std::optional<std::string> keyboardRefusal(const TerminalHolders& holders) {
    if (holders.terminalSession < 0 || holders.terminalSession != holders.ownSession)
        return "quorl refuses to lock a terminal that is not its controlling terminal (started "
               "with setsid?): the shell there would go on reading the keys";
    if (holders.foregroundGroup != holders.ownGroup)
        return "quorl refuses to lock from the background (started with & or nohup?): the shell "
               "in the foreground would go on reading the keys; run it in the foreground";
    return std::nullopt;
}

// A descriptor to copy: standard error or the others when open, else /dev/null (which a chroot
// may lack; -1 then).
int someDescriptor(bool& opened) {
    opened = false;
    for (int fd : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO})
        if (::fcntl(fd, F_GETFD) >= 0) return fd;
    opened = true;
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Taken lowest first, as open(2) would give them, and all given back before the run opens its own.
int freeDescriptors(int wanted) {
    constexpr int Most = 64;
    int taken[Most];
    int count = 0;
    if (wanted > Most) wanted = Most;
    bool opened = false;
    const int source = someDescriptor(opened);
    if (opened && source >= 0) taken[count++] = source;
    while (source >= 0 && count < wanted) {
        const int fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) break;
        taken[count++] = fd;
    }
    for (int i = 0; i < count; ++i) ::close(taken[i]);
    return count;
}

bool memoryAvailable(std::size_t bytes) {
    // Writable and private, so it counts against the data limit as well as the address space;
    // never touched, so it costs no memory.
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return false;
    ::munmap(block, bytes);
    return true;
}

std::optional<std::string> descriptorRefusal(int freeCount) {
    if (freeCount >= RunDescriptors) return std::nullopt;
    return "quorl needs " + std::to_string(RunDescriptors) + " free file descriptors to lock and " +
           "has " + std::to_string(freeCount) + " (ulimit -n)";
}

} // namespace quorl
