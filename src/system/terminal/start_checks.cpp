// The checks before the takeover: who holds the terminal, and whether the descriptors and the
// memory of the whole run are there, each asked of the kernel without changing anything.
#include "system/terminal/start_checks.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace quorl {

TerminalHolders holdersOf(int fd) {
    // Both fail (ENOTTY) for a terminal that is not this process's controlling terminal.
    TerminalHolders holders{tcgetsid(fd), getsid(0), tcgetpgrp(fd), getpgrp()};
    if (holders.terminalSession < 0) {
        // /dev/tty is the controlling terminal's other name: ENXIO when there is none.
        const int own = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        holders.controllingTerminal = own >= 0 || errno != ENXIO;
        if (own >= 0) ::close(own);
    }
    return holders;
}

namespace {

// Only a refused start builds it.
[[gnu::cold]] std::string refusalLine(const TerminalHolders& holders) {
    const std::string session = std::to_string(holders.ownSession);
    if (holders.terminalSession < 0 && !holders.controllingTerminal)
        return "quorl refuses to lock: this process has no controlling terminal (its session, " +
               session + ", was started without one, as su -c and setsid start it), so the "
               "shell that owns the terminal would go on reading the keys";
    if (holders.terminalSession != holders.ownSession)
        return "quorl refuses to lock a terminal that is not its controlling terminal (this "
               "process's session, " + session + ", has another): the shell there would go on "
               "reading the keys";
    const std::string foreground = holders.foregroundGroup < 0
        ? std::string("there is none")
        : std::to_string(holders.foregroundGroup);
    return "quorl refuses to lock from the background: this process's group, " +
           std::to_string(holders.ownGroup) + ", is not the terminal's foreground group (" +
           foreground + "; started with & or nohup?), so the shell in the foreground would go "
           "on reading the keys; run it in the foreground";
}

} // namespace

std::optional<std::string> keyboardRefusal(const TerminalHolders& holders) {
    if (holders.terminalSession >= 0 && holders.terminalSession == holders.ownSession &&
        holders.foregroundGroup == holders.ownGroup)
        return std::nullopt;
    return refusalLine(holders);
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

[[gnu::cold]] void memoryRefusal(char* line, std::size_t size, rlim_t addressLimit,
                                rlim_t dataLimit) {
    // In KiB as ulimit -v and -d take them.
    char limits[2][24];
    const rlim_t found[2] = {addressLimit, dataLimit};
    for (int i = 0; i < 2; ++i) {
        if (found[i] == RLIM_INFINITY) std::snprintf(limits[i], sizeof limits[i], "unlimited");
        else std::snprintf(limits[i], sizeof limits[i], "%llu",
                           static_cast<unsigned long long>(found[i] / 1024));
    }
    std::snprintf(line, size, "quorl: not enough memory to lock: %zu MiB of address space could "
                  "not be mapped (ulimit -v %s, ulimit -d %s)\n", RunMemoryBytes >> 20,
                  limits[0], limits[1]);
}

std::optional<std::string> descriptorRefusal(int freeCount) {
    if (freeCount >= RunDescriptors) return std::nullopt;
    return "quorl needs " + std::to_string(RunDescriptors) + " free file descriptors to lock and " +
           "has " + std::to_string(freeCount) + " (ulimit -n)";
}

} // namespace quorl
