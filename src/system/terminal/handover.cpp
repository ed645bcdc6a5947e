// The handover of the terminal: the saved modes and exit sequence a signal handler restores, the
// handlers themselves, and the self-pipe that tells the program's loop about a signal.
#include "system/terminal/handover.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "system/kernel_mask.h"
#include "system/terminal/console_hold.h"
#include "system/terminal/new_console.h"
#include "system/terminal/signal_policy.h"
#include "system/terminal/tty_node.h"

namespace quorl::handover {

namespace {

// Everything a signal handler needs, reachable without locks or allocation.
struct Restore {
    int in = -1, out = -1;
    termios saved{};
    std::atomic<bool> done{true};
    std::atomic<bool> locked{false};
    // The exit sequence for the frame on the terminal, double buffered so a handler never
    // reads one half written.
    char exitBytes[2][64] = {};
    std::size_t exitLength[2] = {0, 0};
    std::atomic<int> current{0};
    int wakeRead = -1, wakeWrite = -1;
    volatile sig_atomic_t continued = 0, resized = 0;
    // The file status flags of in and out as found, put back with the modes.
    int inFlags = -1, outFlags = -1;
    // The terminal's node and the mode it had, given back with the modes; fd -1 when unknown.
    TtyNode node;
    mode_t savedMode = 0;
    // Each signal's handler and flags before the takeover, put back at the end. A whole struct
    // sigaction per signal, with its 128-byte mask, would be ten kilobytes of pages written at
    // every start. The masks are not kept: a handler put back runs with an empty one.
    struct Previous {
        void (*handler)(int);
        int flags;
    } previous[_NSIG] = {};
    bool active = false;
    // Whether settle() has put in every handler; until then the others are held by the mask,
    // and heldBefore is the mask the program found.
    bool settled = false;
    unsigned long heldBefore = 0;
    void* signalStack = nullptr;
    stack_t previousStack{};
    // Set in a lock that a guard started: the modes and node mode it found, given back instead.
    bool guarded = false;
    termios found{};
    int foundNodeMode = -1;
};
Restore g;

void writeRaw(int fd, const char* p, std::size_t n) noexcept {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// tcsetpgrp from a group in the background raises SIGTTOU, whose default stops the process:
// held meanwhile, it lets the call through.
bool setForeground(pid_t group) noexcept {
    KernelMask before = 0;
    changeKernelMask(SIG_BLOCK, kernelBitOf(SIGTTOU), &before);
    const bool set = tcsetpgrp(g.in, group) == 0;
    changeKernelMask(SIG_SETMASK, before);
    return set;
}

// The flags as they were: reads and writes that wait again, and no signal for input.
void restoreDescriptors() noexcept {
    if (g.inFlags >= 0) {
        ::fcntl(g.in, F_SETFL, g.inFlags);
        ::fcntl(g.in, F_SETSIG, 0);
    }
    if (g.out != g.in && g.outFlags >= 0) ::fcntl(g.out, F_SETFL, g.outFlags);
}

void writeExitBytes() noexcept {
    const int i = g.current.load();
    writeRaw(g.out, g.exitBytes[i], g.exitLength[i]);
}

// Idempotent and async-signal-safe: the consoles held by --all given back (also when the
// terminal was never taken) and the one in front before --new-console asked for again, the
// node's mode, the exit sequence, then the saved modes. The mode first: it never blocks, while
// the exit bytes wait for a terminal that reads.
// TCSAFLUSH drops keys typed during the lock, so they never reach the shell.
void restoreTerminal() noexcept {
    consolehold::release();
    newconsole::switchBack();
    if (g.done.exchange(true)) return;
    if (g.node.fd >= 0) ::fchmod(g.node.fd, g.savedMode);
    restoreDescriptors();
    writeExitBytes();
    tcsetattr(g.in, TCSAFLUSH, &g.saved);
}

void wake() noexcept {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t w = ::write(g.wakeWrite, &byte, 1);
}

// A fault signal sent with kill(2) or sigqueue(3) by another process, not raised by the
// processor or by this program's own abort().
bool sentFromOutside(const siginfo_t* info) noexcept {
    return info && info->si_code <= 0 && info->si_pid != getpid();
}

// The terminal handed back before the default action ends the process (and dumps its core).
// Returning re-runs a faulting instruction, or delivers the signal raised here, which the
// handler's mask holds until then.
void dieOfFault(int sig) noexcept {
    restoreForFault();
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

// SIGTSTP outside the lock: the terminal as the shell expects it, then stop; SIGCONT takes it
// back.
void suspend() noexcept {
    if (g.node.fd >= 0) ::fchmod(g.node.fd, g.savedMode);
    restoreDescriptors();
    writeExitBytes();
    tcsetattr(g.in, TCSANOW, &g.saved);
    kill(getpid(), SIGSTOP);
}

extern "C" void onSignal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    switch (signalAction(sig, g.locked.load())) {
    case SignalAction::EndAfterRestore: endAfterRestore(sig);
    case SignalAction::HangUpCheck:
        if (terminalGone()) endAfterRestore(SIGHUP);
        break;
    case SignalAction::Fault:
        if (!(g.locked.load() && sentFromOutside(info))) dieOfFault(sig);
        break;
    case SignalAction::Suspend: suspend(); break;
    case SignalAction::Continue: g.continued = 1; wake(); break;
    case SignalAction::Resize: g.resized = 1; wake(); break;
    case SignalAction::Wake: wake(); break;
    case SignalAction::Default:
    case SignalAction::Ignore: break;
    }
    errno = saved;
}

// What the kernel holds for a signal: caught by onSignal (whatever it then does, which follows
// the lock state), ignored, or left to the default.
enum class Disposition { Caught, Ignored, Default };

Disposition dispositionFor(SignalAction action) {
    if (action == SignalAction::Ignore) return Disposition::Ignored;
    if (action == SignalAction::Default) return Disposition::Default;
    return Disposition::Caught;
}

// Installs the disposition the action needs; `old`, when given, receives the one it replaces.
void install(int sig, SignalAction action, struct sigaction* old = nullptr) {
    struct sigaction sa{};
    sigfillset(&sa.sa_mask);
    switch (dispositionFor(action)) {
    case Disposition::Ignored:
        // Truly ignored, not caught: the kernel then lets a background process's reads fail
        // and its writes and mode changes through, instead of signalling it again and again.
        sa.sa_handler = SIG_IGN;
        break;
    case Disposition::Default: sa.sa_handler = SIG_DFL; break;
    case Disposition::Caught:
        sa.sa_sigaction = onSignal;
        // Restarted, so a resize never fails a file write or a sound write elsewhere with EINTR.
        // On the alternate stack: a stack overflow's fault, and a signal that comes while the
        // stack is nearly full, are handled all the same.
        sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        break;
    }
    sigaction(sig, &sa, old);
}

} // namespace

// The C library keeps the two signals below SIGRTMIN for its threads and refuses them to
// sigaction, yet kill(2) can send them and they end a process by default. While locked they
// are ignored through the system call itself; this program never cancels a thread or changes
// its user, which is what the library wants them for.
void ignoreLibrarySignals(bool ignore) {
    struct KernelSigaction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } ksa{ignore ? SIG_IGN : SIG_DFL, 0, nullptr, 0};
    for (int sig = 32; sig < SIGRTMIN; ++sig)
        syscall(SYS_rt_sigaction, sig, &ksa, nullptr, sizeof ksa.mask);
}

namespace {

// All but the fault signals wait for settle(); being a fault signal does not depend on the lock
// state.
bool heldUntilSettled(int sig) { return signalAction(sig, true) != SignalAction::Fault; }

KernelMask heldSignals() {
    KernelMask held = 0;
    for (int sig : policedSignals())
        if (heldUntilSettled(sig)) held |= kernelBitOf(sig);
    for (int sig = 32; sig < SIGRTMIN; ++sig) held |= kernelBitOf(sig);
    return held;
}

// The stack the handlers run on, apart from the program's: mapped, not in the program's data,
// so that it costs no memory until a signal comes. Without it the handlers use the program's.
constexpr std::size_t SignalStackBytes = 64 * 1024;

void useSignalStack() {
    void* base = mmap(nullptr, SignalStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    g.signalStack = base == MAP_FAILED ? nullptr : base;
    if (!g.signalStack) return;
    stack_t ss{};
    ss.ss_sp = g.signalStack;
    ss.ss_size = SignalStackBytes;
    sigaltstack(&ss, &g.previousStack);
}

void dropSignalStack() {
    if (!g.signalStack) return;
    sigaltstack(&g.previousStack, nullptr);
    munmap(g.signalStack, SignalStackBytes);
    g.signalStack = nullptr;
}

// Installs the handling the table gives for the lock state and keeps the one it replaces.
void installKeepingPrevious(int sig, bool locked) {
    struct sigaction old {};
    install(sig, signalAction(sig, locked), &old);
    g.previous[sig] = {old.sa_handler, old.sa_flags};
}

} // namespace

void endAfterRestore(int sig) noexcept {
    restoreTerminal();
    _exit(128 + sig);
}

// A bare SIGHUP can come from any process, and a read of 0 bytes from a Ctrl-D in cooked mode:
// the terminal itself tells whether it is gone.
bool terminalGone() noexcept {
    termios t{};
    if (tcgetattr(g.in, &t) != 0) return true;
    pollfd pfd{g.in, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void storeExit(const std::string& bytes) {
    const int next = 1 - g.current.load();
    const std::size_t n = std::min(bytes.size(), sizeof g.exitBytes[next]);
    std::memcpy(g.exitBytes[next], bytes.data(), n);
    g.exitLength[next] = n;
    g.current.store(next);
}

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

// In the foreground process group of the terminal, or not its controlling terminal at all.
bool inForeground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

void take(int in, int out, const termios& saved, bool locked) {
    if (g.active) throw std::logic_error("one terminal at a time");
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    g.wakeRead = pipeFds[0];
    g.wakeWrite = pipeFds[1];
    g.in = in;
    g.out = out;
    g.saved = g.guarded ? g.found : saved;
    g.continued = 0;
    g.resized = 0;
    g.settled = false;
    storeExit("\x1b[0m\x1b[?7h\x1b[?25h");
    g.locked.store(locked);
    // A real fault must hand the terminal back from the first moment, so those handlers go in
    // now; every other policed signal is held until settle(), one system call for fifty-odd.
    changeKernelMask(SIG_BLOCK, heldSignals(), &g.heldBefore);
    useSignalStack();
    for (int sig : policedSignals())
        if (!heldUntilSettled(sig)) installKeepingPrevious(sig, locked);
    // Found before a fault handler could restore anything, and closed once there is a restore.
    g.node = ttyNodeOf(in);
    struct stat st {};
    if (g.node.fd >= 0 && ::fstat(g.node.fd, &st) != 0) g.node = {};
    g.savedMode = g.guarded && g.foundNodeMode >= 0 ? static_cast<mode_t>(g.foundNodeMode)
                                                    : st.st_mode & 07777;
    g.inFlags = ::fcntl(in, F_GETFL);
    g.outFlags = ::fcntl(out, F_GETFL);
    g.done.store(false);
    g.active = true;
    closeToOthers();
    holdDescriptors();
}

// Not owned by the user (after su, say): fchmod fails and the mode stays as it was.
void closeToOthers() noexcept {
    if (g.node.fd >= 0 && !g.done.load()) ::fchmod(g.node.fd, closedMode(g.savedMode));
}

// Writes that never wait: a terminal that stops taking output (a console stopped by Scroll
// Lock, a pseudo-terminal nobody reads) must not hold up the alarm's record and tune. And
// SIGURG for every input that arrives, whoever reads it: a group that took the foreground is
// found at the first key typed at it. The tty sets the owner to its foreground group when the
// signal is turned on, so the owner is set after it; SIGURG does nothing to a process that
// gets it meanwhile.
void holdDescriptors() noexcept {
    if (g.done.load() || g.inFlags < 0) return;
    ::fcntl(g.in, F_SETSIG, SIGURG);
    ::fcntl(g.in, F_SETFL, g.inFlags | O_ASYNC | (g.in == g.out ? O_NONBLOCK : 0));
    const f_owner_ex owner{F_OWNER_PID, getpid()};
    ::fcntl(g.in, F_SETOWN_EX, &owner);
    if (g.out != g.in && g.outFlags >= 0) ::fcntl(g.out, F_SETFL, g.outFlags | O_NONBLOCK);
}

bool holdForeground() noexcept {
    const pid_t group = tcgetpgrp(g.in);
    if (group < 0 || group == getpgrp()) return true;
    return setForeground(getpgrp());
}

void endForegroundLost() noexcept {
    restoreDescriptors();
    // The lock screen must not stay over a terminal that another group reads.
    writeRaw(g.out, "\x1b[H\x1b[2J", 7);
    restoreTerminal();
    static const char line[] = "quorl: another process group took the terminal's foreground and "
                               "it could not be taken back: the lock ended\n";
    writeRaw(STDERR_FILENO, line, sizeof line - 1);
    _exit(1);
}

// A signal held meanwhile is dropped as soon as its handling becomes SIG_IGN, or handled when
// the mask it found comes back: either way as if it had come a moment later.
void settle() noexcept {
    if (!g.active || g.settled) return;
    const bool locked = g.locked.load();
    for (int sig : policedSignals())
        if (heldUntilSettled(sig)) installKeepingPrevious(sig, locked);
    ignoreLibrarySignals(locked);
    g.settled = true;
    changeKernelMask(SIG_SETMASK, g.heldBefore);
}

// Only the signals whose disposition differs between the two states are set again: the caught
// ones follow the lock state through onSignal without a system call. Before settle() only the
// fault handlers are in, and they are the same in both states.
void setLocked(bool locked) {
    const bool was = g.locked.exchange(locked);
    if (was == locked || !g.settled) return;
    for (int sig : policedSignals()) {
        const SignalAction now = signalAction(sig, locked);
        if (dispositionFor(now) != dispositionFor(signalAction(sig, was))) install(sig, now);
    }
    ignoreLibrarySignals(locked);
}

void release() noexcept {
    // Settled first, so a signal held until now meets the lock's handling, not the old one.
    settle();
    for (int sig : policedSignals()) {
        struct sigaction old {};
        old.sa_handler = g.previous[sig].handler;  // shares its storage with sa_sigaction
        old.sa_flags = g.previous[sig].flags;
        sigaction(sig, &old, nullptr);
    }
    ignoreLibrarySignals(false);
    dropSignalStack();
    g.locked.store(false);
    g.inFlags = g.outFlags = -1;
    ::close(g.wakeRead);
    ::close(g.wakeWrite);
    if (g.node.owned) ::close(g.node.fd);
    g.node = {};
    g.active = false;
}

void restore() noexcept { restoreTerminal(); }

void foundBefore(const termios& modes, int nodeMode) noexcept {
    g.found = modes;
    g.foundNodeMode = nodeMode;
    g.guarded = true;
}

// Locked under a guard the terminal is left raw and closed: handed back, it would echo keys and
// take Ctrl-C as a signal until the guard takes it again.
void restoreForFault() noexcept {
    if (!(g.guarded && g.locked.load())) restoreTerminal();
}

bool restored() noexcept { return g.done.load(); }

int wakeFd() noexcept { return g.wakeRead; }

Woken drain() noexcept {
    char buf[64];
    while (::read(g.wakeRead, buf, sizeof buf) > 0) {
    }
    const Woken woken{g.continued != 0, g.resized != 0};
    g.continued = 0;
    g.resized = 0;
    return woken;
}

} // namespace quorl::handover
