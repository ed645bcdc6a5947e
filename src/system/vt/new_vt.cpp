// The lock's own virtual console: the free vt chosen against other takers, its old contents
// cleared before it is shown, the switches there and back, and freeing it once nothing holds it.
#include "system/vt/new_vt.h"

#include <cerrno>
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

#include "system/vt/hold.h"
#include "system/vt/state_file.h"
#include "system/vt/texts.h"

namespace quorl::vt::newvt {

namespace {

constexpr const char* StateName = "new-console";
constexpr std::size_t MaxStateBytes = 256;
// Free vts tried when each is taken by another process between the query and the claim.
constexpr int ClaimTries = 8;
// How long a switch may take before it counts as refused (by another holder of switching).
constexpr unsigned SwitchSeconds = 5;

struct NewVt {
    int control = -1;  // /dev/tty0, for the requests about every vt
    int vt = -1;       // the vt taken, this session's controlling terminal
    NewVtState taken;
    std::atomic<bool> switchedBack{false};
};
NewVt newVt;

std::string why(const char* what, int error) {
    return std::string("quorl --new-console needs root on a machine with virtual consoles: ") +
           what + ": " + std::strerror(error);
}

// In the hold's state directory, on its terms (nobody else may write to it).
bool writeState(const NewVtState& taken) {
    std::string ignored;
    const int dir = openStateDirectory(StateDirectory, true, ignored);
    if (dir < 0) return false;
    const int fd = ::openat(dir, StateName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            0600);
    ::close(dir);
    if (fd < 0) return false;
    const std::string text = newVtStateText(taken);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Only a plain file of this user's, never followed through a link.
std::optional<NewVtState> readState() {
    const int fd = ::open(StateFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    char buffer[MaxStateBytes];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return parseNewVtState(std::string_view(buffer, static_cast<std::size_t>(n)));
}

int activeVt(int control) {
    vt_stat st{};
    return ::ioctl(control, VT_GETSTATE, &st) == 0 ? st.v_active : -1;
}

extern "C" void onAlarm(int) {}

// VT_WAITACTIVE, which waits for ever for a switch that a holder of switching refuses: given
// up after SwitchSeconds. Whether the vt is in front.
bool waitActive(int control, int vt) {
    struct sigaction quiet {}, old {};
    quiet.sa_handler = onAlarm;  // no SA_RESTART: the alarm ends the wait with EINTR
    sigemptyset(&quiet.sa_mask);
    ::sigaction(SIGALRM, &quiet, &old);
    const unsigned before = ::alarm(SwitchSeconds);
    const bool active = ::ioctl(control, VT_WAITACTIVE, vt) == 0;
    ::alarm(before);
    ::sigaction(SIGALRM, &old, nullptr);
    return active && activeVt(control) == vt;
}

// A vt is freed only when nothing holds it any more, and the kernel lets go of a closed vt's
// terminal a moment later, from its work queue: there is no sign to wait for, so the request is
// tried again for at most a second.
bool disallocate(int control, int vt) {
    for (int tries = 0; tries < 100; ++tries) {
        if (activeVt(control) == vt) return false;
        if (::ioctl(control, VT_DISALLOCATE, vt) == 0) return true;
        if (errno != EBUSY) return false;
        const timespec pause{0, 10'000'000};
        ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
    return false;
}

int openControl() { return ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// The vt back in front and the taken one freed, by whoever is left once the lock is gone.
// /dev/tty0 opens the vt in front at the time and holds it open: the one that asks for the
// switch may hold the taken vt, so another, opened after it, asks for the freeing.
bool giveBack(const NewVtState& taken) {
    int control = openControl();
    if (control < 0) return false;
    const bool back = activeVt(control) != taken.to ||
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

// At the end of the run, every descriptor of the vt closed by then: the session lets go of its
// terminal (TIOCNOTTY, which sends this session's group a SIGHUP that must not end it), so the
// vt can be freed. Also after a refusal that came once the vt was taken.
void finishAtExit() {
    // A child of the taker's ending: a lock under its guard, or the sound child.
    if (::getpid() != newVt.taken.pid) return;
    switchBackTaken();
    hold::letGo();
    ::signal(SIGHUP, SIG_IGN);
    ::ioctl(newVt.vt, TIOCNOTTY);
    ::close(newVt.vt);
    giveBack(newVt.taken);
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

// The parent of a lock that had to start its session in a child: waits for it, frees the vt it
// leaves when it ended without doing so (a signal), and ends with its status. Keys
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

// The vt as a new one should be whatever the last user left: text mode, automatic
// switching, the keyboard sending UTF-8 (a program that set it raw or off would leave a lock
// nobody can type at), and the screen, its modes and scrollback reset (RIS, ED 3), so that
// nothing it showed before is ever in front.
void clearVt(int fd) {
    vt_mode mode{};
    mode.mode = VT_AUTO;
    ::ioctl(fd, VT_SETMODE, &mode);
    ::ioctl(fd, KDSETMODE, KD_TEXT);
    ::ioctl(fd, KDSKBMODE, K_UNICODE);
    constexpr char reset[] = "\033c\033%G\033[3J";
    [[maybe_unused]] const ssize_t n = ::write(fd, reset, sizeof reset - 1);
    ::tcflush(fd, TCIFLUSH);
}

// The first vt that nobody has open, besides the one in front, which nobody may have open
// either (a machine without a login there): the kernel's own query would give that one. 0 when
// none is free.
int freeVt(int control, int from) {
    vt_stat st{};
    if (::ioctl(control, VT_GETSTATE, &st) != 0) return 0;
    // The state's bits tell vts 1 to 15 apart, which is where a free one is found first.
    for (int n = 1; n < 16; ++n)
        if (n != from && (st.v_state & (1u << n)) == 0) return n;
    int n = -1;
    return ::ioctl(control, VT_OPENQRY, &n) == 0 && n > 0 && n != from ? n : 0;
}

// A free vt, made the controlling terminal of this session. The kernel gives a terminal
// to one session only: one that another session claimed between the query and the claim (a
// login, another lock) refuses with EPERM and the next free one is tried.
std::string claim() {
    for (int tries = 0; tries < ClaimTries; ++tries) {
        const int n = freeVt(newVt.control, newVt.taken.from);
        if (n <= 0) return "quorl --new-console: no virtual console is free";
        const std::string path = "/dev/tty" + std::to_string(n);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return why(("opening " + path).c_str(), errno);
        if (::ioctl(fd, TIOCSCTTY, 0) == 0) {
            newVt.vt = fd;
            newVt.taken.to = n;
            return {};
        }
        const int error = errno;
        ::close(fd);
        if (error != EPERM) return why(("taking " + path).c_str(), error);
    }
    return "quorl --new-console: every free console was taken by another process first";
}

std::string takeSteps() {
    newVt.control = openControl();
    if (newVt.control < 0) return why("opening /dev/tty0", errno);
    newVt.taken.from = activeVt(newVt.control);
    if (newVt.taken.from <= 0) return why("asking for the console in front", errno);
    // A switch to the vt already in front changes nothing: asked only to see the right.
    if (::ioctl(newVt.control, VT_ACTIVATE, newVt.taken.from) != 0) return why("switching", errno);
    if (!sessionOfItsOwn()) {
        const pid_t child = ::fork();
        if (child < 0) return why("starting the lock's session", errno);
        if (child > 0) waitForLock(child);
        if (::setsid() < 0) return why("starting the lock's session", errno);
    }
    if (std::string no = claim(); !no.empty()) return no;
    newVt.taken.pid = ::getpid();
    // Written before the vt is shown, so a kill at any moment leaves the way back.
    if (!writeState(newVt.taken)) return why(("writing " + std::string(StateFile)).c_str(), errno);
    clearVt(newVt.vt);
    return {};
}

} // namespace

std::string take() {
    std::string no = takeSteps();
    if (no.empty()) {
        taken = true;
        std::atexit(finishAtExit);
        return no;
    }
    if (newVt.vt >= 0) ::close(newVt.vt);
    newVt.vt = -1;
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
        ::ioctl(newVt.control, VT_UNLOCKSWITCH, 0);
        ::ioctl(newVt.control, VT_ACTIVATE, newVt.taken.to);
        const bool active = waitActive(newVt.control, newVt.taken.to);
        ::ioctl(newVt.control, VT_LOCKSWITCH, 0);
        if (active && activeVt(newVt.control) == newVt.taken.to) return true;
    }
    std::fprintf(stderr, "quorl --new-console: tty%d could not be brought to the front (another "
                         "program holds console switching?)\n", newVt.taken.to);
    return false;
}

void finishTaken() noexcept {
    if (taken.load(std::memory_order_relaxed)) finishAtExit();
}

void switchBackTaken() noexcept {
    if (newVt.switchedBack.exchange(true)) return;
    ::ioctl(newVt.control, VT_ACTIVATE, newVt.taken.from);
}

NewVtReleased releaseLeft() {
    const auto left = readState();
    // Called once the hold is released: its state file's lock has shown that no lock runs,
    // whatever process this file names (a new vt is only taken with the hold).
    if (!left) return {};
    NewVtReleased released{true, giveBack(*left), left->from, left->to, 0};
    if (!released.freed) released.error = errno;
    return released;
}

} // namespace quorl::vt::newvt
