// Raw mode, presenting frames, reading keys with poll(2), SIGWINCH through a self-pipe, and the
// signal policy with its async-signal-safe restore.
#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/system_clock.h"

namespace quorl {

namespace {

// Ignored while locked, so the lock fails closed.
constexpr int LockSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGUSR1, SIGUSR2};
constexpr int AllHandled[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTSTP,
                              SIGTERM, SIGUSR1, SIGUSR2, SIGWINCH};

// Everything a signal handler needs, reachable without locks or allocation.
struct Restore {
    int in = -1, out = -1;
    termios saved{};
    std::atomic<bool> done{true};
    // The exit sequence for the frame on the terminal, double buffered so a handler never
    // reads one half written.
    char exitBytes[2][64] = {};
    std::size_t exitLength[2] = {0, 0};
    std::atomic<int> current{0};
    int wakeRead = -1, wakeWrite = -1;
    struct sigaction previous[std::size(AllHandled)] = {};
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

// Idempotent and async-signal-safe: the exit sequence, then the saved modes. TCSAFLUSH drops
// keys typed during the lock, so they never reach the shell.
void restoreTerminal() noexcept {
    if (g.done.exchange(true)) return;
    const int i = g.current.load();
    writeRaw(g.out, g.exitBytes[i], g.exitLength[i]);
    tcsetattr(g.in, TCSAFLUSH, &g.saved);
}

[[noreturn]] void endAfterRestore(int sig) {
    restoreTerminal();
    _exit(128 + sig);
}

extern "C" void onEndingSignal(int sig) { endAfterRestore(sig); }

extern "C" void onResize(int) {
    const int saved = errno;
    const char byte = 'w';
    [[maybe_unused]] const ssize_t w = ::write(g.wakeWrite, &byte, 1);
    errno = saved;
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigfillset(&sa.sa_mask);
    // Restarted, so a resize never fails a file write or a sound write elsewhere with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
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
    // A read waits for one byte, so 0 from read means the terminal is gone.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

timespec toTimespec(double seconds) {
    timespec ts{};
    seconds = std::max(seconds, 0.0);
    ts.tv_sec = static_cast<time_t>(std::floor(seconds));
    ts.tv_nsec = std::min(static_cast<long>((seconds - std::floor(seconds)) * 1e9), 999999999L);
    return ts;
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
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) throw std::runtime_error("no timer");
    g.active = true;
    storeExit("\x1b[0m\x1b[?7h\x1b[?25h");
    for (std::size_t i = 0; i < std::size(AllHandled); ++i)
        sigaction(AllHandled[i], nullptr, &g.previous[i]);
    handle(SIGHUP, onEndingSignal);
    handle(SIGWINCH, onResize);
    setLocked(false);
    g.done.store(false);
    const termios raw = rawModes(saved);
    tcsetattr(device_.in, TCSAFLUSH, &raw);
    // Some terminals push the screen into the scrollback on ED 2, so ED 3 comes after it.
    pending_ = "\x1b[2J\x1b[3J\x1b[?25l";
}

Terminal::~Terminal() { finish(); }

void Terminal::setLocked(bool locked) {
    for (int sig : LockSignals) {
        if (locked)
            handle(sig, SIG_IGN);
        else if (sig == SIGTSTP)
            handle(sig, SIG_DFL);
        else
            handle(sig, onEndingSignal);
    }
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
    for (std::size_t i = 0; i < std::size(AllHandled); ++i)
        sigaction(AllHandled[i], &g.previous[i], nullptr);
    ::close(g.wakeRead);
    ::close(g.wakeWrite);
    ::close(timer_);
    if (device_.owned) ::close(device_.in);
    g.active = false;
}

void Terminal::emergencyRestore() noexcept { restoreTerminal(); }

void Terminal::present() {
    std::string frame = pending_ + writer_.update(console_, size_.cols, size_.rows);
    pending_.clear();
    if (!frame.empty()) send(frame);
    std::string exit = TerminalWriter::exitSequence(console_, size_.cols, size_.rows);
    if (exit != exitSequence_) {
        storeExit(exit);
        exitSequence_ = std::move(exit);
    }
}

// One write(2) per frame; a short write only continues it.
void Terminal::send(const std::string& bytes) {
    if (g.done.load()) return;  // handed back: a late bell must not write to it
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
        if (w <= 0) endAfterRestore(SIGHUP);  // the terminal is gone
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

Key Terminal::poll() {
    awaitEvents(0);
    expireIfDue();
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
        // Wakes for input, a resize, the deadline, or the moment a lone Esc must be decided.
        awaitEvents(std::min(deadline, decoder_.deadline()) - now);
    }
}

bool Terminal::throttled() const { return keys_.size() >= MaxWaitingKeys; }

void Terminal::awaitEvents(double seconds) {
    // A negative descriptor is left out by poll(2): input waits in the tty driver meanwhile.
    pollfd fds[3] = {{throttled() ? -1 : device_.in, POLLIN, 0}, {g.wakeRead, POLLIN, 0},
                     {timer_, POLLIN, 0}};
    const int n = ppoll(fds, 3, armTimer(seconds), nullptr);
    if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (n <= 0) return;
    if (fds[1].revents & POLLIN) takeResize();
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
    const bool timed = seconds > 0 && !std::isinf(seconds);
    if (timed) spec.it_value = toTimespec(monotonicSeconds() + seconds);
    timerfd_settime(timer_, timed ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
    return seconds > 0 ? nullptr : &zero;
}

void Terminal::readInput() {
    char buf[4096];
    const ssize_t n = ::read(device_.in, buf, sizeof buf);
    if (n > 0) {
        const double now = readingStoppedAt_ >= 0 ? readingStoppedAt_ : monotonicSeconds();
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now, keys_);
        readingStoppedAt_ = throttled() ? now : -1;
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    endAfterRestore(SIGHUP);  // 0 or EIO: the terminal hung up
}

void Terminal::takeResize() {
    char buf[64];
    while (::read(g.wakeRead, buf, sizeof buf) > 0) {
    }
    if (const auto size = querySize(device_.out)) size_ = *size;
    writer_.invalidate();
}

bool Terminal::inputWaiting() const {
    pollfd pfd{device_.in, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
}

void Terminal::expireIfDue() {
    if (readingStoppedAt_ >= 0) {
        if (throttled()) return;  // the rest of a sequence may still wait unread
        if (inputWaiting()) readInput();  // what waited is read before anything is decided
        else readingStoppedAt_ = -1;
        if (readingStoppedAt_ >= 0) return;
    }
    const double now = monotonicSeconds();
    if (decoder_.deadline() <= now) decoder_.expire(now, keys_);
}

void Terminal::ringBell() { send("\a"); }

} // namespace quorl
