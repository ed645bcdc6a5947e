// The terminal the program runs on: frames presented when the console changed, keys read with
// poll(2) as they come, waits that end on a timer fd, and signals taken from the handover's
// self-pipe.
#include "system/terminal/terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/rounding.h"
#include "system/service_notify.h"
#include "system/terminal/foreground.h"
#include "system/terminal/guard.h"
#include "system/terminal/handover.h"
#include "system/terminal/saved_terminal.h"
#include "system/terminal/signal_handlers.h"
#include "system/terminal/wake_pipe.h"
#include "system/vt/hold.h"
#include "system/clock.h"

namespace quorl {

namespace {

// The modes in which a terminal sends bytes that nobody typed, as a program that died leaves
// them: mouse tracking of every kind (X10, normal, highlight, button, any motion) and its
// encodings (UTF-8, SGR, urxvt, SGR in pixels), focus events and bracketed paste. A shell expects
// all of them off, so they stay off after the run; one sequence each, since not every terminal
// takes a list. Then the keyboard protocols that would send the owner's keys as escape
// sequences, which are no keys: the kitty protocol's flags (every pushed set popped, the current
// one cleared) and xterm's modifyOtherKeys (0; the exit sequence gives back the terminal's own
// setting). A terminal that knows none of these ignores them; one that skips the private marker
// restores the cursor on CSI u, which the frame moves anyway, and takes CSI > 4 ; 0 m for SGR,
// underline and then none.
constexpr char QuietModes[] =
    "\x1b[?1003l\x1b[?1002l\x1b[?1001l\x1b[?1000l\x1b[?9l\x1b[?1004l\x1b[?2004l"
    "\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1016l\x1b[<99u\x1b[=0;1u\x1b[>4;0m";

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
                   ColourStyle style, bool locked)
    : console_(console), device_(device), size_(size), writer_(style), locked_(locked) {
    termios saved{};
    if (tcgetattr(device_.in, &saved) != 0) throw std::runtime_error("not a terminal");
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) throw std::runtime_error("no timer");
    clockJump_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    armClockJump();
    handover::take(device_.in, device_.out, saved, locked);
    raw_ = handover::rawModes(saved);
    tcsetattr(device_.in, TCSAFLUSH, &raw_);
    // Cleared at once, before anything is read or decided, so the shell's earlier output is
    // gone however long the start takes. The alternate screen first: a terminal keeps what a
    // pager or an editor left there and can show it on request (xterm's menu does), so it is
    // entered, erased and left. ED 3 after ED 2: some terminals push the screen into the
    // scrollback on ED 2. The quiet modes first, so that a report sent meanwhile is the last.
    send(QuietModes);
    send("\x1b[?25l\x1b[?1049h\x1b[2J\x1b[?1049l\x1b[2J\x1b[3J");
}

Terminal::~Terminal() { finish(); }

void Terminal::setLocked(bool locked) {
    locked_ = locked;
    handover::setLocked(locked);
    vt::hold::follow(locked);
}

void Terminal::finish() noexcept {
    if (finished_) return;
    finished_ = true;
    try {
        // What waits goes out first, then the latest frame, before the exit sequence, which must
        // not land inside a frame.
        drainOutput();
        presentCompletingTakeover();
        drainOutput();
        handover::storeExit(TerminalWriter::exitSequence(console_, size_.cols, size_.rows));
    } catch (...) {
    }
    handover::restore();
    handover::release();
    ::close(timer_);
    if (clockJump_ >= 0) ::close(clockJump_);
    if (device_.owned) ::close(device_.in);
}

void Terminal::emergencyRestore() noexcept { handover::restoreForFault(); }

// Every wait and poll comes here before it blocks, so the first frame is out before the
// takeover's last step runs.
void Terminal::presentCompletingTakeover() {
    sendChanges();
    completeTakeover();
}

// The takeover's last step, after the first frame, so the lock screen does not wait for the
// fifty-odd system calls of the handlers, nor for the guard's fork and exec on the first start
// (the frame is sent, whether or not the terminal has taken it all); later calls find it done
// and do nothing. The lock is whole once the frame is all on the terminal (one that takes no
// output, a console stopped by Scroll Lock, holds the rest back), the consoles held before the
// terminal was touched. Not at the run's end: a run that ends before its first frame ends as a
// refused start, with no guard to start it again.
void Terminal::completeTakeover() noexcept {
    if (framesRendered_ > 0 && !finished_) guard::splitOffGuard();
    handover::installRemainingHandlers();
    if (readyTold_ || presented_ != console_.revision() || !pending_.empty()) return;
    readyTold_ = true;
    guard::firstFrameOut();
    servicenotify::ready();
}

// Draws only when the console changed since the last frame (or the terminal needs a whole
// one), so keys that change nothing cost no rendering at any terminal size.
void Terminal::sendChanges() {
    if (background_) return;  // the terminal belongs to another process group meanwhile
    // The frame on its way first: the next is worked out from the console as it is by then.
    if (!pending_.empty()) return;
    if (!repaint_ && presented_ == console_.revision()) return;
    std::string frame = writer_.update(console_, size_.cols, size_.rows);
    ++framesRendered_;
    presented_ = console_.revision();
    repaint_ = false;
    if (!frame.empty()) send(frame);
    std::string exit = TerminalWriter::exitSequence(console_, size_.cols, size_.rows);
    if (exit != exitSequence_) {
        handover::storeExit(exit);
        exitSequence_ = std::move(exit);
    }
}

void Terminal::repaintWhole() {
    writer_.invalidate();
    repaint_ = true;
}

// Whatever the terminal does not take at once waits in pending_ and goes out as it takes more
// (awaitEvents watches for that), so nothing here waits for the terminal: the alarm's record
// and tune never do. No frame is worked out while one waits, so at most one waits.
void Terminal::send(const std::string& bytes) {
    // Handed back, or another process group's meanwhile: a late bell must not write to it.
    if (handover::restored() || background_) return;
    pending_ += bytes;
    // Taking the terminal back from inside sendPending sends too: the loop there takes it on.
    if (!sending_) sendPending();
}

void Terminal::sendPending() {
    struct Sending {
        bool& flag;
        ~Sending() { flag = false; }
    } sending{sending_};
    sending_ = true;
    bool restarted = false;
    while (!pending_.empty() && !background_ && !handover::restored()) {
        const ssize_t w = ::write(device_.out, pending_.data(), pending_.size());
        if (w > 0) {
            pending_.erase(0, static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            // Locked, a stopped console is started again once; else the rest waits.
            if (!locked_ || restarted) break;
            restartOutput();
            restarted = true;
            continue;
        }
        if (w < 0 && errno == EIO && !handover::terminalGone() &&
            !handover::inForeground(device_.in)) {
            // TOSTOP refuses writes from the background: taken back while locked, else left.
            takeTerminalBack();
            continue;
        }
        handover::endAfterRestore(SIGHUP);  // the terminal is gone
    }
}

// Scroll Lock on the Linux console (and Ctrl-S where IXON is on) stops output until started
// again, which tcflow(TCOON) does not do: it starts only what TCOOFF stopped. The kernel starts
// a stopped terminal when IXON is turned off, so it is turned on and at once off again.
void Terminal::restartOutput() {
    tcflow(device_.out, TCOON);
    termios flow = raw_;
    flow.c_iflag |= IXON;
    tcsetattr(device_.in, TCSANOW, &flow);
    tcsetattr(device_.in, TCSANOW, &raw_);
}

// Waits until the terminal has taken what waits: only at the end of the run.
void Terminal::drainOutput() {
    while (!pending_.empty() && !background_ && !handover::restored()) {
        pollfd pfd{device_.out, POLLOUT, 0};
        if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return;
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        sendPending();
    }
}

// Reads only once the keys already taken in are used up: a reader that takes keys as fast as
// they come then never makes the queue overflow, so no key it would count is dropped.
Key Terminal::presentAndPoll() {
    if (keys_.empty()) {
        awaitEvents(0);
        expireIfDue();
    }
    presentCompletingTakeover();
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
        presentCompletingTakeover();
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
    // a read only fails, so only a hang-up is watched for until SIGCONT.
    const bool waiting = !pending_.empty() && !background_;
    pollfd fds[5] = {{device_.in, background_ ? short{0} : short{POLLIN}, 0},
                     {handover::wakeFd(), POLLIN, 0},
                     {timer_, POLLIN, 0},
                     {waiting ? device_.out : -1, POLLOUT, 0},
                     {clockJump_, POLLIN, 0}};
    const int n = ::poll(fds, 5, armTimer(seconds));
    // Whatever woke it, the terminal must still be this program's while locked.
    holdForeground();
    if (n < 0 && errno == ENOMEM) {
        // Only a want of memory fails poll here. Raising would send the run round the lock
        // screen again and again as fast as it fails; a short pause instead, and a retry.
        const timespec pause{0, 10'000'000};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
        return;
    }
    if (n <= 0) return;
    if (fds[1].revents & POLLIN) takeSignals();
    if (fds[3].revents & POLLOUT) sendPending();
    if (fds[4].revents & POLLIN) takeClockJump();
    if (fds[0].revents & POLLIN)
        readInput();
    else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        handover::endAfterRestore(SIGHUP);
}

// poll's own timeout may end late by a thousandth of its length (the kernel's slack for poll
// timeouts: 5 ms on a 5 s countdown, 100 ms on the idle period); a timer fd armed at the
// deadline ends the wait on time. Gives poll's timeout: zero for a mere check, else none (-1).
int Terminal::armTimer(double seconds) {
    itimerspec spec{};
    const bool timed = seconds > 0 && seconds != Forever;
    if (timed) spec.it_value = timespecOf(monotonicSeconds() + seconds);
    timerfd_settime(timer_, timed ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
    return seconds > 0 ? -1 : 0;
}

// Never expires (the end of time) and is cancelled by a jump of the clock.
void Terminal::armClockJump() {
    if (clockJump_ < 0) return;
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max();
    timerfd_settime(clockJump_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr);
}

// The read fails with ECANCELED after a jump; armed again, so the next one is seen too.
void Terminal::takeClockJump() {
    std::uint64_t expiries = 0;
    if (::read(clockJump_, &expiries, sizeof expiries) >= 0 || errno != ECANCELED) return;
    armClockJump();
    repaintWhole();
}

void Terminal::readInput() {
    char buf[4096];
    const ssize_t n = ::read(device_.in, buf, sizeof buf);
    const int error = errno;
    TtyState tty;
    if (n <= 0 && error != EINTR && error != EAGAIN) {
        termios t{};
        tty.modesReadable = tcgetattr(device_.in, &t) == 0;
        tty.hungUp = handover::terminalGone();
        tty.foreground = handover::inForeground(device_.in);
    }
    switch (judgeRead(n, error, tty)) {
    case ReadOutcome::Keys: takeBytes(std::string_view(buf, static_cast<std::size_t>(n))); break;
    case ReadOutcome::Retry: break;
    case ReadOutcome::Background: takeTerminalBack(); break;
    case ReadOutcome::ModesLost: takeTerminalBack(); break;
    case ReadOutcome::Gone: handover::endAfterRestore(SIGHUP);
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
    pending_.clear();  // the whole repaint at the return covers it
    repaintWhole();
}

// Locked, the terminal's foreground is this program's: taken back the moment another group is
// found holding it (the shell behind, whose job ended; a process that called tcsetpgrp), so it
// reads no more keys than the first it took. Unlocked, the owner is there: a stop and `bg` are
// his to choose, and the program leaves the terminal alone until it is given back.
void Terminal::holdForeground() {
    if (locked_ && !handover::inForeground(device_.in)) takeTerminalBack();
}

// After a stop, a group that took the foreground, or when someone else changed the modes: raw
// mode again (keys typed meanwhile went to the other group or to a cooked terminal and are
// dropped) and a whole repaint over what was shown instead.
void Terminal::takeTerminalBack() {
    if (!handover::inForeground(device_.in)) {
        if (!locked_) {
            enterBackground();
            return;
        }
        if (!handover::holdForeground()) handover::endForegroundLost();
    }
    background_ = false;
    handover::closeToOthers();
    handover::holdDescriptors();
    tcsetattr(device_.in, TCSAFLUSH, &raw_);
    // Whatever ran meanwhile may have left a mouse mode or a keyboard protocol on.
    send(QuietModes);
    repaintWhole();
}

void Terminal::takeSignals() {
    const handover::Woken woken = handover::drain();
    if (woken.continued) takeTerminalBack();
    if (!woken.continued && !woken.resized) return;  // input came: the foreground is checked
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

// A bell the terminal cannot take now is of no use later.
void Terminal::ringBell() {
    if (pending_.empty()) send("\a");
}

} // namespace quorl
