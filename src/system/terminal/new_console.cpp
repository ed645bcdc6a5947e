// The lock's own virtual console: the free one chosen against other takers, its old contents
// cleared before it is shown, the switches there and back, and freeing it once nothing holds it.
#include "system/terminal/new_console.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "system/terminal/console_hold.h"

namespace quorl::newconsole {

namespace {

constexpr const char* StateName = "new-console";
constexpr std::size_t MaxStateBytes = 256;
// Free consoles tried when each is taken by another process between the query and the claim.
constexpr int ClaimTries = 8;
// How long a switch may take before it counts as refused (by another holder of switching).
constexpr unsigned SwitchSeconds = 5;

struct State {
    int control = -1;  // /dev/tty0, for the console-wide requests
    int console = -1;  // the console taken, this session's controlling terminal
    Taken taken;
    std::atomic<bool> switchedBack{false};
};
State s;

std::string decimal(long n) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%ld", n);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string why(const char* what, int error) {
    return std::string("quorl --new-console needs root on a machine with virtual consoles: ") +
           what + ": " + std::strerror(error);
}

// In the hold's state directory, on its terms (nobody else may write to it).
bool writeState(const Taken& taken) {
    std::string ignored;
    const int dir = consolehold::openStateDirectory(consolehold::StateDirectory, true, ignored);
    if (dir < 0) return false;
    const int fd = ::openat(dir, StateName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            0600);
    ::close(dir);
    if (fd < 0) return false;
    const std::string text = stateText(taken);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Only a plain file of this user's, never followed through a link.
std::optional<Taken> readState() {
    const int fd = ::open(StateFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    char buffer[MaxStateBytes];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return parseState(std::string_view(buffer, static_cast<std::size_t>(n)));
}

int activeConsole(int control) {
    vt_stat st{};
    return ::ioctl(control, VT_GETSTATE, &st) == 0 ? st.v_active : -1;
}

extern "C" void onAlarm(int) {}

// VT_WAITACTIVE, which waits for ever for a switch that a holder of switching refuses: given
// up after SwitchSeconds. Whether the console is in front.
bool waitActive(int control, int console) {
    struct sigaction quiet {}, old {};
    quiet.sa_handler = onAlarm;  // no SA_RESTART: the alarm ends the wait with EINTR
    sigemptyset(&quiet.sa_mask);
    ::sigaction(SIGALRM, &quiet, &old);
    const unsigned before = ::alarm(SwitchSeconds);
    const bool active = ::ioctl(control, VT_WAITACTIVE, console) == 0;
    ::alarm(before);
    ::sigaction(SIGALRM, &old, nullptr);
    return active && activeConsole(control) == console;
}

// A console is freed only when nothing holds it any more, and the kernel lets go of a closed
// console's terminal a moment later, from its work queue: there is no sign to wait for, so the
// request is tried again for at most a second.
bool disallocate(int control, int console) {
    for (int tries = 0; tries < 100; ++tries) {
        if (activeConsole(control) == console) return false;
        if (::ioctl(control, VT_DISALLOCATE, console) == 0) return true;
        if (errno != EBUSY) return false;
        const timespec pause{0, 10'000'000};
        ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
    return false;
}

int openControl() { return ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// The console back in front and the taken one freed, by whoever is left once the lock is gone.
// /dev/tty0 opens the console in front at the time and holds it open: the one that asks for
// the switch may hold the taken console, so another, opened after it, asks for the freeing.
bool giveBack(const Taken& taken) {
    int control = openControl();
    if (control < 0) return false;
    const bool back = activeConsole(control) != taken.to ||
                      (::ioctl(control, VT_ACTIVATE, taken.from) == 0 &&
                       waitActive(control, taken.from));
    ::close(control);
    if (!back || (control = openControl()) < 0) return false;
    const bool freed = disallocate(control, taken.to);
    const int error = errno;
    ::close(control);
    errno = error;
    if (freed) ::unlink(StateFile);
    return freed;
}

// At the end of the run, every descriptor of the console closed by then: the session lets go
// of its terminal (TIOCNOTTY, which sends this session's group a SIGHUP that must not end it),
// so the console can be freed. Also after a refusal that came once the console was taken.
void finishAtExit() {
    // A child of the taker's ending: a lock under its guard, or the sound child.
    if (::getpid() != s.taken.pid) return;
    switchBackTaken();
    consolehold::letGo();
    ::signal(SIGHUP, SIG_IGN);
    ::ioctl(s.console, TIOCNOTTY);
    ::close(s.console);
    giveBack(s.taken);
}

// Whether this process leads a session without a terminal now, as a service does, or could
// start one; a group leader cannot (setsid fails), nor can a session leader drop the terminal
// of a session that others share.
bool sessionOfItsOwn() {
    if (::getsid(0) == ::getpid()) {
        const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) return true;
        ::close(tty);
        return false;
    }
    return ::setsid() >= 0;
}

// The parent of a lock that had to start its session in a child: waits for it, frees the
// console it leaves when it ended without doing so (a signal), and ends with its status. Keys
// of the terminal it was started from (Ctrl-C in a remote shell) leave the lock alone.
[[noreturn]] void waitForLock(pid_t child) {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGTSTP, SIG_IGN);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (const auto left = readState(); left && left->pid == child) giveBack(*left);
    std::fflush(stderr);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// The console as a new one should be whatever the last user left: text mode, automatic
// switching, the keyboard sending UTF-8 (a program that set it raw or off would leave a lock
// nobody can type at), and the screen, its modes and scrollback reset (RIS, ED 3), so that
// nothing it showed before is ever in front.
void clearConsole(int fd) {
    vt_mode mode{};
    mode.mode = VT_AUTO;
    ::ioctl(fd, VT_SETMODE, &mode);
    ::ioctl(fd, KDSETMODE, KD_TEXT);
    ::ioctl(fd, KDSKBMODE, K_UNICODE);
    constexpr char reset[] = "\033c\033%G\033[3J";
    [[maybe_unused]] const ssize_t n = ::write(fd, reset, sizeof reset - 1);
    ::tcflush(fd, TCIFLUSH);
}

// The first console that nobody has open, besides the one in front, which nobody may have
// open either (a machine without a login there): the kernel's own query would give that one.
// 0 when none is free.
int freeConsole(int control, int from) {
    vt_stat st{};
    if (::ioctl(control, VT_GETSTATE, &st) != 0) return 0;
    // The state's bits tell consoles 1 to 15 apart, which is where a free one is found first.
    for (int n = 1; n < 16; ++n)
        if (n != from && (st.v_state & (1u << n)) == 0) return n;
    int n = -1;
    return ::ioctl(control, VT_OPENQRY, &n) == 0 && n > 0 && n != from ? n : 0;
}

// A free console, made the controlling terminal of this session. The kernel gives a terminal
// to one session only: one that another session claimed between the query and the claim (a
// login, another lock) refuses with EPERM and the next free one is tried.
std::string claim() {
    for (int tries = 0; tries < ClaimTries; ++tries) {
        const int n = freeConsole(s.control, s.taken.from);
        if (n <= 0) return "quorl --new-console: no virtual console is free";
        const std::string path = "/dev/tty" + decimal(n);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return why(("opening " + path).c_str(), errno);
        if (::ioctl(fd, TIOCSCTTY, 0) == 0) {
            s.console = fd;
            s.taken.to = n;
            return {};
        }
        const int error = errno;
        ::close(fd);
        if (error != EPERM) return why(("taking " + path).c_str(), error);
    }
    return "quorl --new-console: every free console was taken by another process first";
}

std::string takeSteps() {
    s.control = openControl();
    if (s.control < 0) return why("opening /dev/tty0", errno);
    s.taken.from = activeConsole(s.control);
    if (s.taken.from <= 0) return why("asking for the console in front", errno);
    // A switch to the console already in front changes nothing: asked only to see the right.
    if (::ioctl(s.control, VT_ACTIVATE, s.taken.from) != 0) return why("switching", errno);
    if (!sessionOfItsOwn()) {
        const pid_t child = ::fork();
        if (child < 0) return why("starting the lock's session", errno);
        if (child > 0) waitForLock(child);
        if (::setsid() < 0) return why("starting the lock's session", errno);
    }
    if (std::string no = claim(); !no.empty()) return no;
    s.taken.pid = ::getpid();
    // Written before the console is shown, so a kill at any moment leaves the way back.
    if (!writeState(s.taken)) return why(("writing " + std::string(StateFile)).c_str(), errno);
    clearConsole(s.console);
    return {};
}

} // namespace

std::string stateText(const Taken& taken) {
    return "from " + decimal(taken.from) + "\nto " + decimal(taken.to) + "\npid " +
           decimal(taken.pid) + "\n";
}

std::optional<Taken> parseState(std::string_view text) {
    Taken taken;
    const char* names[] = {"from ", "to ", "pid "};
    for (int field = 0; field < 3; ++field) {
        const std::string_view name = names[field];
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos || text.substr(0, name.size()) != name)
            return std::nullopt;
        const auto n = consolehold::wholeNumber(text.substr(name.size(), end - name.size()));
        if (!n) return std::nullopt;
        if (field == 0) taken.from = static_cast<int>(*n);
        if (field == 1) taken.to = static_cast<int>(*n);
        if (field == 2) taken.pid = *n;
        text.remove_prefix(end + 1);
    }
    // Consoles are 1 to 63; a console taken is never the one it came from.
    if (!text.empty() || taken.from < 1 || taken.from > 63 || taken.to < 1 || taken.to > 63 ||
        taken.from == taken.to || taken.pid <= 0)
        return std::nullopt;
    return taken;
}

std::string take() {
    std::string no = takeSteps();
    if (no.empty()) {
        taken = true;
        std::atexit(finishAtExit);
        return no;
    }
    if (s.console >= 0) ::close(s.console);
    s.console = -1;
    return no;
}

bool takeOrSayWhy() {
    const std::string no = take();
    if (!no.empty()) std::fprintf(stderr, "%s\n", no.c_str());
    return no.empty();
}

// Switching is locked by the hold by now: unlocked a moment for the switch and locked again,
// then looked at, as the user may have switched away in that moment.
bool bringToFront() {
    for (int tries = 0; tries < 3; ++tries) {
        ::ioctl(s.control, VT_UNLOCKSWITCH, 0);
        ::ioctl(s.control, VT_ACTIVATE, s.taken.to);
        const bool active = waitActive(s.control, s.taken.to);
        ::ioctl(s.control, VT_LOCKSWITCH, 0);
        if (active && activeConsole(s.control) == s.taken.to) return true;
    }
    std::fprintf(stderr, "quorl --new-console: tty%d could not be brought to the front (another "
                         "program holds console switching?)\n", s.taken.to);
    return false;
}

void finishTaken() noexcept {
    if (taken.load(std::memory_order_relaxed)) finishAtExit();
}

void switchBackTaken() noexcept {
    if (s.switchedBack.exchange(true)) return;
    ::ioctl(s.control, VT_ACTIVATE, s.taken.from);
}

int releaseLeft() {
    const auto left = readState();
    // Called once the hold is released: its state file's lock has shown that no lock runs,
    // whatever process this file names (a new console is only taken with the hold).
    if (!left) return 0;
    if (!giveBack(*left)) {
        const int error = errno;
        std::fprintf(stderr, "quorl: tty%d, which a killed lock took, could not be freed: %s\n",
                     left->to, std::strerror(error));
        return 1;
    }
    std::fprintf(stderr, "quorl: tty%d in front again, tty%d freed\n", left->from, left->to);
    return 0;
}

} // namespace quorl::newconsole
