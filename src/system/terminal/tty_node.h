// The terminal's own device node, whose mode decides who else may write to it: /dev/tty is a
// node of its own, shared by every terminal, and its mode must never change.
#pragma once

#include <sys/types.h>

namespace quorl {

struct TtyNode {
    int fd = -1;         // a descriptor on the node itself, or -1 when none was found
    bool owned = false;  // opened here, so closed when done
};
// One of fd, standard input, output or error when it is on the node (no descriptor more), else
// the node opened by its name (/dev/pts/N, /dev/ttyN).
TtyNode ttyNodeOf(int fd);

// A virtual console's device: major 4, minors 1..63 (0 is the current console, 64 and up are
// serial ports).
constexpr bool isVirtualConsole(unsigned major, unsigned minor) {
    return major == 4 && minor >= 1 && minor <= 63;
}

// The mode while the program holds the terminal: no write for group or others, as mesg n.
constexpr mode_t closedMode(mode_t mode) { return mode & 07755; }

} // namespace quorl
