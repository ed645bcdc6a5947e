// The saved terminal and its restore: one small record that a signal handler reads as it is,
// the exit sequence double buffered so a handler never reads one half written.
#include "system/terminal/saved_terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/terminal/tty_node.h"
#include "system/vt/hold.h"
#include "system/vt/new_vt.h"

namespace quorl::handover {

namespace {

struct SavedTerminal {
    int in = -1, out = -1;
    termios saved{};
    std::atomic<bool> done{true};
    // The exit sequence for the frame on the terminal, double buffered.
    char exitBytes[2][64] = {};
    std::size_t exitLength[2] = {0, 0};
    std::atomic<int> current{0};
    // The file status flags of in and out as found, put back with the modes.
    int inFlags = -1, outFlags = -1;
    // The terminal's node and the mode it had, given back with the modes; fd -1 when unknown.
    TtyNode node;
    mode_t savedMode = 0;
    // Set in a lock that a guard started: the modes and node mode it found, given back instead.
    bool guarded = false;
    termios found{};
    int foundNodeMode = -1;
};
SavedTerminal savedTerminal;

void writeExitBytes() noexcept {
    const int i = savedTerminal.current.load();
    writeAll(savedTerminal.out, savedTerminal.exitBytes[i], savedTerminal.exitLength[i]);
}

} // namespace

void keepTerminal(int in, int out, const termios& saved) {
    SavedTerminal& t = savedTerminal;
    t.in = in;
    t.out = out;
    t.saved = t.guarded ? t.found : saved;
    storeExit("\x1b[0m\x1b[?7h\x1b[?25h");
    // Found once the fault handlers are in, and closed once there is a restore.
    t.node = ttyNodeOf(in);
    struct stat st {};
    if (t.node.fd >= 0 && ::fstat(t.node.fd, &st) != 0) t.node = {};
    t.savedMode = t.guarded && t.foundNodeMode >= 0 ? static_cast<mode_t>(t.foundNodeMode)
                                                    : st.st_mode & 07777;
    t.inFlags = ::fcntl(in, F_GETFL);
    t.outFlags = ::fcntl(out, F_GETFL);
    t.done.store(false);
    closeToOthers();
    holdDescriptors();
}

int terminalIn() noexcept { return savedTerminal.in; }

int terminalOut() noexcept { return savedTerminal.out; }

void storeExit(const std::string& bytes) {
    SavedTerminal& t = savedTerminal;
    const int next = 1 - t.current.load();
    const std::size_t n = std::min(bytes.size(), sizeof t.exitBytes[next]);
    std::memcpy(t.exitBytes[next], bytes.data(), n);
    t.exitLength[next] = n;
    t.current.store(next);
}

// Not owned by the user (after su, say): fchmod fails and the mode stays as it was.
void closeToOthers() noexcept {
    const SavedTerminal& t = savedTerminal;
    if (t.node.fd >= 0 && !t.done.load()) ::fchmod(t.node.fd, closedMode(t.savedMode));
}

// Writes that never wait: a terminal that stops taking output (a console stopped by Scroll
// Lock, a pseudo-terminal nobody reads) must not hold up the alarm's record and tune. And
// SIGURG for every input that arrives, whoever reads it: a group that took the foreground is
// found at the first key typed at it. The tty sets the owner to its foreground group when the
// signal is turned on, so the owner is set after it; SIGURG does nothing to a process that
// gets it meanwhile.
void holdDescriptors() noexcept {
    const SavedTerminal& t = savedTerminal;
    if (t.done.load() || t.inFlags < 0) return;
    ::fcntl(t.in, F_SETSIG, SIGURG);
    ::fcntl(t.in, F_SETFL, t.inFlags | O_ASYNC | (t.in == t.out ? O_NONBLOCK : 0));
    const f_owner_ex owner{F_OWNER_PID, getpid()};
    ::fcntl(t.in, F_SETOWN_EX, &owner);
    if (t.out != t.in && t.outFlags >= 0) ::fcntl(t.out, F_SETFL, t.outFlags | O_NONBLOCK);
}

void restoreDescriptors() noexcept {
    const SavedTerminal& t = savedTerminal;
    if (t.inFlags >= 0) {
        ::fcntl(t.in, F_SETFL, t.inFlags);
        ::fcntl(t.in, F_SETSIG, 0);
    }
    if (t.out != t.in && t.outFlags >= 0) ::fcntl(t.out, F_SETFL, t.outFlags);
}

// The vts held by --all given back (also when the terminal was never taken) and the one in
// front before --new-console asked for again, the node's mode, the exit sequence, then the
// saved modes. The mode first: it never blocks, while the exit bytes wait for a terminal that
// reads. TCSAFLUSH drops keys typed during the lock, so they never reach the shell.
void restore() noexcept {
    vt::hold::release();
    vt::newvt::switchBack();
    SavedTerminal& t = savedTerminal;
    if (t.done.exchange(true)) return;
    if (t.node.fd >= 0) ::fchmod(t.node.fd, t.savedMode);
    restoreDescriptors();
    writeExitBytes();
    tcsetattr(t.in, TCSAFLUSH, &t.saved);
}

bool restored() noexcept { return savedTerminal.done.load(); }

void endAfterRestore(int sig) noexcept {
    restore();
    _exit(128 + sig);
}

void handBackForStop() noexcept {
    const SavedTerminal& t = savedTerminal;
    if (t.node.fd >= 0) ::fchmod(t.node.fd, t.savedMode);
    restoreDescriptors();
    writeExitBytes();
    tcsetattr(t.in, TCSANOW, &t.saved);
}

void forgetTerminal() noexcept {
    SavedTerminal& t = savedTerminal;
    t.inFlags = t.outFlags = -1;
    if (t.node.owned) ::close(t.node.fd);
    t.node = {};
}

void foundBefore(const termios& modes, int nodeMode) noexcept {
    savedTerminal.found = modes;
    savedTerminal.foundNodeMode = nodeMode;
    savedTerminal.guarded = true;
}

bool underGuard() noexcept { return savedTerminal.guarded; }

termios rawModes(termios t) {
    // No break or parity marks, no CR translation, no XON/XOFF: Ctrl-S and Ctrl-Q are keys.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON | IXOFF);
    // Bytes go out exactly as written.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // No echo, no line editing, and no signals from Ctrl-C, Ctrl-Z or Ctrl-\.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // A read waits for one byte.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

void writeAll(int fd, const char* p, std::size_t n) noexcept {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// A bare SIGHUP can come from any process, and a read of 0 bytes from a Ctrl-D in cooked mode:
// the terminal itself tells whether it is gone.
bool terminalGone() noexcept {
    termios t{};
    if (tcgetattr(savedTerminal.in, &t) != 0) return true;
    pollfd pfd{savedTerminal.in, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
}

} // namespace quorl::handover
