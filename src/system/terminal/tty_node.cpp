// Finding the terminal's device node behind a descriptor, which may be one on /dev/tty.
#include "system/terminal/tty_node.h"

#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quorl {
namespace {

// The device itself: a descriptor opened on /dev/tty reports /dev/tty's number, TIOCGDEV the
// real one.
dev_t deviceOf(int fd) {
    unsigned int dev = 0;
    if (::ioctl(fd, TIOCGDEV, &dev) == 0) return static_cast<dev_t>(dev);
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_rdev : 0;
}

bool onNode(int fd, dev_t dev) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == dev;
}

// The node's name for the two kinds a lock meets: pseudo-terminals and the Linux consoles.
bool nameOf(dev_t dev, char (&name)[32]) {
    const unsigned major = ::major(dev), minor = ::minor(dev);
    if (major >= 136 && major <= 143)
        return std::snprintf(name, sizeof name, "/dev/pts/%u", (major - 136) * 256 + minor) > 0;
    if (isVirtualConsole(major, minor))
        return std::snprintf(name, sizeof name, "/dev/tty%u", minor) > 0;
    return false;
}

} // namespace

TtyNode ttyNodeOf(int fd) {
    if (!::isatty(fd)) return {};
    const dev_t dev = deviceOf(fd);
    if (dev == 0 || dev == makedev(5, 0)) return {};
    for (int candidate : {fd, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (onNode(candidate, dev)) return {candidate, false};
    char name[32];
    if (!nameOf(dev, name)) return {};
    const int node = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (node < 0) return {};
    if (onNode(node, dev)) return {node, true};
    ::close(node);
    return {};
}

} // namespace quorl
