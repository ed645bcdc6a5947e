// Raw mode, presenting frames, reading keys with poll(2), signals through a self-pipe, and the
// signal policy with its async-signal-safe restore.
#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/rounding.h"
#include "platform/signal_policy.h"
#include "platform/system_clock.h"

namespace quorl {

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
    volatile sig_atomic_t continued = 0;
    struct sigaction previous[_NSIG] = {};
    bool active = false;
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

void writeExitBytes() noexcept {
    const int i = g.current.load();
    writeRaw(g.out, g.exitBytes[i], g.exitLength[i]);
}

// Idempotent and async-signal-safe: the exit sequence, then the saved modes. TCSAFLUSH drops
// keys typed during the lock, so they never reach the shell.
void restoreTerminal() noexcept {
    if (g.done.exchange(true)) return;
    writeExitBytes();
    tcsetattr(g.in, TCSAFLUSH, &g.saved);
}

[[noreturn]] void endAfterRestore(int sig) {
    restoreTerminal();
    _exit(128 + sig);
}

// The terminal is gone when its modes can no longer be read or it reports a hang-up: a bare
// SIGHUP can come from any process, and a read of 0 bytes from a Ctrl-D in cooked mode.
// Async-signal-safe.
bool terminalGone() noexcept {
    termios t{};
    if (tcgetattr(g.in, &t) != 0) return true;
    pollfd pfd{g.in, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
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
    restoreTerminal();
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

// SIGTSTP outside the lock: the terminal as the shell expects it, then stop; SIGCONT takes it
// back.
void suspend() noexcept {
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
    case SignalAction::Resize: wake(); break;
    case SignalAction::Default:
    case SignalAction::Ignore: break;
    }
    errno = saved;
}

void install(int sig, SignalAction action) {
    struct sigaction sa{};
    sigfillset(&sa.sa_mask);
    if (action == SignalAction::Ignore) {
        // Truly ignored, not caught: the kernel then lets a background process's reads fail
        // and its writes and mode changes through, instead of signalling it again and again.
        sa.sa_handler = SIG_IGN;
    } else if (action == SignalAction::Default) {
        sa.sa_handler = SIG_DFL;
    } else {
        sa.sa_sigaction = onSignal;
        // Restarted, so a resize never fails a file write or a sound write elsewhere with EINTR.
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
    }
    sigaction(sig, &sa, nullptr);
}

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

} // namespace

std::optional<TerminalDevice> openTerminalDevice() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return TerminalDevice{fd, fd, true};
    if (isatty(STDIN_FILENO))
        return TerminalDevice{STDIN_FILENO, isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO,
                              false};
    return std::nullopt;
}

std::optional<TerminalSize> querySize(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
    return TerminalSize{ws.ws_col, ws.ws_row};
}

std::optional<std::string> sizeComplaint(TerminalSize size) {
    if (size.cols >= Console::Cols && size.rows >= Console::Rows) return std::nullopt;
    // 80x24 is the usual default window: say how to get the missing row.
    return "quorl needs a terminal of at least 80x25 characters; this one is " +
           std::to_string(size.cols) + "x" + std::to_string(size.rows) +
           ": resize the window (in xterm-like terminals printf '\\e[8;25;80t' asks for 80x25)";
}

ReadOutcome judgeRead(long n, int error, const TtyState& tty) {
    if (n > 0) return ReadOutcome::Keys;
    if (n < 0 && (error == EINTR || error == EAGAIN)) return ReadOutcome::Retry;
    if (!tty.modesReadable || tty.hungUp) return ReadOutcome::Gone;
    // A background process that ignores SIGTTIN gets EIO instead of being stopped.
    if (n < 0 && error == EIO && !tty.foreground) return ReadOutcome::Background;
    // End of file with VMIN 1 only comes in canonical mode: a Ctrl-D after something (a shell
    // while the program was stopped) put the terminal back into cooked mode.
    if (n == 0) return ReadOutcome::ModesLost;
    return ReadOutcome::Gone;
}

Terminal::Terminal(const Console& console, TerminalDevice device, TerminalSize size,
                   ColourStyle style)
    : console_(console), device_(device), size_(size), writer_(style) {
    if (g.active) throw std::logic_error("one terminal at a time");
    termios saved{};
    if (tcgetattr(device_.in, &saved) != 0) throw std::runtime_error("not a terminal");
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    g.in = device_.in;
    g.out = device_.out;
    g.saved = saved;
    g.wakeRead = pipeFds[0];
    g.wakeWrite = pipeFds[1];
    g.continued = 0;
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) throw std::runtime_error("no timer");
    g.active = true;
    storeExit("\x1b[0m\x1b[?7h\x1b[?25h");
    for (int sig : policedSignals()) sigaction(sig, nullptr, &g.previous[sig]);
    setLocked(false);
    g.done.store(false);
    raw_ = rawModes(saved);
    tcsetattr(device_.in, TCSAFLUSH, &raw_);
    // Cleared at once, before anything is read or decided, so the shell's earlier output is
    // gone however long the start takes. ED 3 after ED 2: some terminals push the screen into
    // the scrollback on ED 2.
    send("\x1b[?25l\x1b[2J\x1b[3J");
}

Terminal::~Terminal() { finish(); }

void Terminal::setLocked(bool locked) {
    g.locked.store(locked);
    for (int sig : policedSignals()) install(sig, signalAction(sig, locked));
    ignoreLibrarySignals(locked);
}

void Terminal::finish() noexcept {
    if (finished_) return;
    finished_ = true;
    try {
        present();
        storeExit(TerminalWriter::exitSequence(console_, size_.cols, size_.rows));
    } catch (...) {
    }
    restoreTerminal();
    for (int sig : policedSignals()) sigaction(sig, &g.previous[sig], nullptr);
    ignoreLibrarySignals(false);
    g.locked.store(false);
    ::close(g.wakeRead);
    ::close(g.wakeWrite);
    ::close(timer_);
    if (device_.owned) ::close(device_.in);
    g.active = false;
}

void Terminal::emergencyRestore() noexcept { restoreTerminal(); }

// Draws only when the console changed since the last frame (or the terminal needs a whole
// one), so keys that change nothing cost no rendering at any terminal size.
void Terminal::present() {
    if (background_) return;  // the terminal belongs to another process group meanwhile
    if (!repaint_ && presented_ == console_.revision()) return;
    std::string frame = writer_.update(console_, size_.cols, size_.rows);
    presented_ = console_.revision();
    repaint_ = false;
    if (!frame.empty()) send(frame);
    std::string exit = TerminalWriter::exitSequence(console_, size_.cols, size_.rows);
    if (exit != exitSequence_) {
        storeExit(exit);
        exitSequence_ = std::move(exit);
    }
}

void Terminal::repaintWhole() {
    writer_.invalidate();
    repaint_ = true;
}

// One write(2) per frame; a short write only continues it.
void Terminal::send(const std::string& bytes) {
    if (g.done.load() || background_) return;  // handed back: a late bell must not write to it
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(device_.out, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd pfd{device_.out, POLLOUT, 0};
            ::poll(&pfd, 1, -1);
            continue;
        }
        if (w < 0 && errno == EIO && !terminalGone() && !inForeground(device_.in)) {
            enterBackground();
            return;
        }
        if (w <= 0) endAfterRestore(SIGHUP);  // the terminal is gone
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Reads only once the keys already taken in are used up: a reader that takes keys as fast as
// they come then never makes the queue overflow, so no key it would count is dropped.
Key Terminal::poll() {
    if (keys_.empty()) {
        awaitEvents(0);
        expireIfDue();
    }
    present();
    if (keys_.empty()) return {};
    Key key = std::move(keys_.front());
    keys_.pop_front();
    return key;
}

bool Terminal::waitForKey(double deadline) { return waitUntil(deadline, true); }

void Terminal::pumpUntil(double deadline) { waitUntil(deadline, false); }

bool Terminal::waitUntil(double deadline, bool forKey) {
    for (;;) {
        expireIfDue();
        present();
        if (forKey && !keys_.empty()) return true;
        const double now = monotonicSeconds();
        if (now >= deadline) return false;
        // Wakes for input, a signal, the deadline, or the moment a lone Esc must be decided.
        awaitEvents(std::min(deadline, decoder_.deadline()) - now);
    }
}

void Terminal::awaitEvents(double seconds) {
    // Input is always read, also when nobody takes keys (the alarm): what the tty driver holds
    // would otherwise reach whatever reads the terminal after this program. In the background
    // a read only fails, so the terminal is left out until SIGCONT.
    pollfd fds[3] = {{background_ ? -1 : device_.in, POLLIN, 0}, {g.wakeRead, POLLIN, 0},
                     {timer_, POLLIN, 0}};
    const int n = ppoll(fds, 3, armTimer(seconds), nullptr);
    if (n < 0 && errno == ENOMEM) {
        // Only a want of memory fails ppoll here. Raising would send the run round the lock
        // screen again and again as fast as it fails; a short pause instead, and a retry.
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
        return;
    }
    if (n <= 0) return;
    if (fds[1].revents & POLLIN) takeSignals();
    if (fds[0].revents & POLLIN)
        readInput();
    else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        endAfterRestore(SIGHUP);
}

// ppoll's own timeout may end late by a thousandth of its length (the kernel's slack for poll
// timeouts: 5 ms on a 5 s countdown, 100 ms on the idle period); a timer fd armed at the
// deadline ends the wait on time. Gives ppoll's timeout: zero for a mere check, else none.
const timespec* Terminal::armTimer(double seconds) {
    static const timespec zero{};
    itimerspec spec{};
    const bool timed = seconds > 0 && seconds != Forever;
    if (timed) spec.it_value = timespecOf(monotonicSeconds() + seconds);
    timerfd_settime(timer_, timed ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
    return seconds > 0 ? nullptr : &zero;
}

void Terminal::readInput() {
    char buf[4096];
    const ssize_t n = ::read(device_.in, buf, sizeof buf);
    const int error = errno;
    TtyState tty;
    if (n <= 0 && error != EINTR && error != EAGAIN) {
        termios t{};
        tty.modesReadable = tcgetattr(device_.in, &t) == 0;
        tty.hungUp = terminalGone();
        tty.foreground = inForeground(device_.in);
    }
    switch (judgeRead(n, error, tty)) {
    case ReadOutcome::Keys: takeBytes(std::string_view(buf, static_cast<std::size_t>(n))); break;
    case ReadOutcome::Retry: break;
    case ReadOutcome::Background: enterBackground(); break;
    case ReadOutcome::ModesLost: takeTerminalBack(); break;
    case ReadOutcome::Gone: endAfterRestore(SIGHUP);
    }
}

// Keys beyond the limit are dropped as they come: nobody reads keys during the alarm, and a
// held-down key must not grow the queue without end.
void Terminal::takeBytes(std::string_view bytes) {
    decoder_.feed(bytes, monotonicSeconds(), keys_);
    if (keys_.size() > MaxWaitingKeys) keys_.resize(MaxWaitingKeys);
}

void Terminal::enterBackground() {
    background_ = true;
    repaintWhole();
}

// After a stop, or when someone else changed the modes: raw mode again (keys typed meanwhile
// went to a cooked terminal and are dropped) and a whole repaint over what was shown instead.
void Terminal::takeTerminalBack() {
    if (!inForeground(device_.in)) {
        enterBackground();
        return;
    }
    background_ = false;
    tcsetattr(device_.in, TCSAFLUSH, &raw_);
    repaintWhole();
}

void Terminal::takeSignals() {
    char buf[64];
    while (::read(g.wakeRead, buf, sizeof buf) > 0) {
    }
    if (g.continued) {
        g.continued = 0;
        takeTerminalBack();
    }
    if (const auto size = querySize(device_.out)) size_ = *size;
    repaintWhole();
}

bool Terminal::inputWaiting() const {
    pollfd pfd{device_.in, POLLIN, 0};
    return !background_ && ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
}

// Bytes already waiting are read before a lone Esc is decided, so a sequence that merely
// arrived in two reads (a slow moment between them) is never split into Esc and text.
void Terminal::expireIfDue() {
    const double now = monotonicSeconds();
    if (decoder_.deadline() > now) return;
    if (inputWaiting()) readInput();
    if (decoder_.deadline() <= now) decoder_.expire(now, keys_);
}

void Terminal::ringBell() { send("\a"); }

} // namespace quorl
