// The guard: forks the lock off, waits for it without a wake-up, and starts it again when it dies
// while locked; its decisions are pure functions, so a table of endings tests them.
#include "system/terminal/guard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/run_notes.h"
#include "system/clock.h"
#include "system/terminal/saved_terminal.h"
#include "system/terminal/signal_handlers.h"
#include "system/terminal/signal_policy.h"
#include "system/terminal/tty_node.h"
#include "system/vt/hold.h"
#include "system/vt/new_vt.h"

// What this file marks cold runs only in the guard, after a lock's death or at the run's end:
// the code window that the lock and the waiting guard share (src/cold_code.ld.in) keeps only
// what a start and the wait run.

namespace quorl::guard {

namespace {

// In the lock's process the page is read-only but while one of the two calls below writes it,
// so a stray write elsewhere in the lock faults (and the lock is started again) instead of
// changing what the guard will read.
bool sealed = false;

[[gnu::noinline]] void allowWrites(Page& page, bool allow) noexcept {
    if (sealed) mprotect(&page, sizeof page, allow ? PROT_READ | PROT_WRITE : PROT_READ);
}

class Unsealed {
public:
    explicit Unsealed(Page& page) : page_(page) { allowWrites(page_, true); }
    ~Unsealed() { allowWrites(page_, false); }
    Unsealed(const Unsealed&) = delete;
    Unsealed& operator=(const Unsealed&) = delete;

private:
    Page& page_;
};

} // namespace

void publish(Page& page, const LockProgress& progress) noexcept {
    const Unsealed open(page);
    page.wrongKeys = progress.wrongKeys;
    page.alarmDue = progress.alarmDue;
    page.alarm = progress.alarm ? 1 : 0;
    page.recorded = progress.recorded ? RecordedMark : 0;
}

void publishLocked(Page& page, bool locked) noexcept {
    const Unsealed open(page);
    page.unlocked = locked ? 0 : UnlockedMark;
}

bool unlockedIn(const Page& page) noexcept { return page.unlocked == UnlockedMark; }

[[gnu::cold]] LockProgress stricter(const LockProgress& known, const Page& page) noexcept {
    LockProgress out = known;
    const int keys = page.wrongKeys;
    out.wrongKeys = std::max(known.wrongKeys, std::clamp(keys, 0, 3));
    out.alarm = known.alarm || page.alarm != 0 || out.wrongKeys >= 3;
    out.recorded = known.recorded || page.recorded == RecordedMark;
    // Sooner only: a moment after the one known, or no number at all (NaN), adds nothing.
    const double due = page.alarmDue;
    if (due > 0 && (known.alarmDue <= 0 || due < known.alarmDue)) out.alarmDue = due;
    return out;
}

[[gnu::cold]] Verdict judge(const Ending& ending, bool unlocked, TerminalState terminal) noexcept {
    // Nobody left at the terminal: nothing to hold (the lock itself ends so, status 129). Or
    // another group reads it for good: a lock painted again over it would show a lock screen
    // that does not read the keys (the lock itself ends so, after clearing the screen).
    if (terminal != TerminalState::Held) return Verdict::End;
    if (!unlocked) return Verdict::Restart;
    // After the unlock the owner is there: the run ends as its process ended. One that exited
    // handed the terminal back itself; a signal such as SIGKILL may have left it raw.
    return ending.signalled ? Verdict::RestoreAndEnd : Verdict::End;
}

namespace {

// A lock that dies again at once is started again a second after the start before.
constexpr double RestartPause = 1.0;

struct State {
    int in = -1, out = -1;
    termios found{};
    int foundNodeMode = -1;
    int inFlags = -1, outFlags = -1;  // the descriptors' flags, which a lock changes
    Page* page = nullptr;
    volatile pid_t child = 0;
    LockProgress known;
    int restarts = 0;
    Ending last;
    double lastStart = 0;
};
State g;

double now() { return monotonicSeconds(); }

// A signal sent to the guard reaches the lock only after the unlock, where the lock's own table
// decides what it does (SIGTERM ends it, SIGTSTP stops it); while locked it does nothing. A real
// fault of the guard itself ends it. Cold: a signal comes to the guard only from outside.
extern "C" [[gnu::cold]] void onGuardSignal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    if (signalAction(sig, true) == SignalAction::Fault && info &&
        (info->si_code > 0 || info->si_pid == getpid())) {
        signal(sig, SIG_DFL);  // returning runs the faulting instruction again, or the raise
        errno = saved;
        return;
    }
    const pid_t child = g.child;
    if (child > 0 && unlockedIn(*g.page)) kill(child, sig);
    errno = saved;
}

// The guard's own handling: the stops from the terminal and the write errors ignored (a guard
// that changes the modes from the background must not be stopped or signalled again and again),
// every other policed signal caught; SIGCHLD stays the default, which waitpid needs.
void guardSignals() {
    for (int sig : policedSignals()) {
        if (sig == SIGCONT || sig == SIGWINCH) continue;  // the kernel tells the lock itself
        struct sigaction sa {};
        sigfillset(&sa.sa_mask);
        const bool ignored = sig == SIGTTIN || sig == SIGTTOU || sig == SIGPIPE || sig == SIGXFSZ;
        if (ignored) {
            sa.sa_handler = SIG_IGN;
        } else {
            sa.sa_sigaction = onGuardSignal;
            sa.sa_flags = SA_SIGINFO | SA_RESTART;
        }
        sigaction(sig, &sa, nullptr);
    }
    handover::ignoreLibrarySignals(true);
}

// In a lock started again: the guard's handlers go, as a first start never had them.
[[gnu::cold, gnu::noinline]] void defaultSignals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : policedSignals()) sigaction(sig, &dfl, nullptr);
    handover::ignoreLibrarySignals(false);
}

// Gone, or held by another group for good; the foreground taken back where it can be, as the
// lock itself does (with SIGTTOU ignored here, the call goes through from the background).
[[gnu::cold]] TerminalState terminalNow() {
    termios t{};
    if (tcgetattr(g.in, &t) != 0) return TerminalState::Gone;
    pollfd pfd{g.in, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return TerminalState::Gone;
    const pid_t group = tcgetpgrp(g.in);
    if (group < 0 || group == getpgrp() || tcsetpgrp(g.in, getpgrp()) == 0)
        return TerminalState::Held;
    return TerminalState::Taken;
}

// The descriptors' flags as found: a lock that died leaves them non-blocking and signalling
// input, and the next one must find, and give back, those the run began with.
[[gnu::cold]] void restoreFlags() {
    if (g.inFlags >= 0) {
        ::fcntl(g.in, F_SETFL, g.inFlags);
        ::fcntl(g.in, F_SETSIG, 0);
    }
    if (g.out != g.in && g.outFlags >= 0) ::fcntl(g.out, F_SETFL, g.outFlags);
}

int nodeModeOf(int fd) {
    const TtyNode node = ttyNodeOf(fd);
    struct stat st {};
    const int mode = node.fd >= 0 && ::fstat(node.fd, &st) == 0 ? int(st.st_mode & 07777) : -1;
    if (node.owned) ::close(node.fd);
    return mode;
}

// In the lock's process: dies with the guard, and takes the terminal as the guard found it.
void becomeLock(pid_t guardPid, const sigset_t& mask, Start& start) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guardPid) _exit(1);  // the guard died before the line above
    g.child = 0;
    if (g.restarts > 0) defaultSignals();
    handover::foundBefore(g.found, g.foundNodeMode);
    start.resume = g.known;
    start.page = g.page;
    sealed = mprotect(g.page, sizeof *g.page, PROT_READ) == 0;
    // Not in the lock's own children: the sound child runs a library that reads the user's
    // files, and must have no way to write "unlocked" for its parent.
    madvise(g.page, sizeof *g.page, MADV_DONTFORK);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// Forks with every signal held, so none reaches the lock before it is ready for it, nor the
// guard before its handlers are in. Gives the pid in the guard, 0 in the lock.
pid_t forkLock(Start& start) {
    sigset_t all, mask;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &mask);
    const pid_t guardPid = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        becomeLock(guardPid, mask, start);
        return 0;
    }
    if (pid > 0) {
        g.child = pid;
        if (g.restarts == 0) guardSignals();
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return pid;
}

// A stop of the lock is passed on to the guard after the unlock, as the shell must see the job
// stop (and the guard continued continues it), and undone while locked, where nobody else
// would start it again.
[[gnu::cold, gnu::noinline]] void passOnStop() {
    if (unlockedIn(*g.page)) raise(SIGSTOP);
    kill(g.child, SIGCONT);
}

// Waits for the lock to end; gives its wait status, or -1 when there was no such child.
int awaitEnd() {
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(g.child, &status, WUNTRACED);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && WIFSTOPPED(status)) {
            passOnStop();
            continue;
        }
        g.child = 0;
        return r < 0 ? -1 : status;
    }
}

[[gnu::cold]] Ending endingOf(int status) {
    if (status < 0) return {true, SIGKILL};  // no such child: it is gone, however
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

[[gnu::cold, gnu::noinline]] void sleepUntil(double moment) {
    for (double left = moment - now(); left > 0; left = moment - now()) {
        const timespec pause{static_cast<time_t>(left),
                             static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9)};
        nanosleep(&pause, nullptr);
    }
}

// The terminal as the shell expects it, for a run that ends where its process could not say.
[[gnu::cold]] void restoreFound() {
    restoreFlags();
    const TtyNode node = ttyNodeOf(g.in);
    if (node.fd >= 0 && g.foundNodeMode >= 0) ::fchmod(node.fd, static_cast<mode_t>(g.foundNodeMode));
    if (node.owned) ::close(node.fd);
    static const char exitBytes[] = "\x1b[0m\x1b[?7h\x1b[?25h";
    [[maybe_unused]] const ssize_t n = ::write(g.out, exitBytes, sizeof exitBytes - 1);
    tcsetattr(g.in, TCSAFLUSH, &g.found);
}

[[gnu::cold]] [[noreturn]] void endRun(Verdict verdict, const Ending& ending) {
    if (verdict == Verdict::RestoreAndEnd) restoreFound();
    vt::hold::release();
    // A console taken for the run is freed once no descriptor holds it: the guard's terminal
    // is closed first (it ends here anyway), and its exit runs no handler of its own.
    if (vt::newvt::taken.load(std::memory_order_relaxed)) {
        ::close(g.in);
        if (g.out != g.in) ::close(g.out);
        vt::newvt::finishTaken();
    }
    if (g.restarts > 0)
        std::fprintf(stderr, "quorl: %s\n",
                     restartNote(g.restarts, g.last.signalled, g.last.code).c_str());
    std::fflush(stderr);
    _exit(ending.status());
}

// The lock died while locked: the terminal stays raw, what was typed is dropped, and the next
// start waits its turn.
void prepareRestart(const Ending& ending) {
    ++g.restarts;
    g.last = ending;
    g.known = stricter(g.known, *g.page);
    restoreFlags();
    termios raw = handover::rawModes(g.found);
    tcsetattr(g.in, TCSANOW, &raw);
    tcflush(g.in, TCIFLUSH);
    if (g.restarts > 1) sleepUntil(g.lastStart + RestartPause);
    tcflush(g.in, TCIFLUSH);
    publish(*g.page, g.known);
    publishLocked(*g.page, true);
}

// Once the lock has ended: the run ended, or the lock to be started again.
[[gnu::cold, gnu::noinline]] void afterEnd(int status) {
    const Ending ending = endingOf(status);
    const Verdict verdict = judge(ending, unlockedIn(*g.page), terminalNow());
    if (verdict != Verdict::Restart) endRun(verdict, ending);
    prepareRestart(ending);
}

} // namespace

bool hold(int in, int out, Start& start) {
    void* shared = mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
    if (shared == MAP_FAILED) return false;
    g.page = static_cast<Page*>(shared);
    g.in = in;
    g.out = out;
    if (tcgetattr(in, &g.found) != 0) return false;
    g.foundNodeMode = nodeModeOf(in);
    g.inFlags = ::fcntl(in, F_GETFL);
    g.outFlags = ::fcntl(out, F_GETFL);
    publishLocked(*g.page, true);
    for (;;) {
        g.lastStart = now();
        const pid_t pid = forkLock(start);
        if (pid == 0) return true;
        if (pid < 0 && g.restarts == 0) return false;  // nothing touched yet: refused
        if (pid < 0) {
            // No process for the lock now: the terminal stays raw and held, and it is tried
            // again in a second.
            sleepUntil(g.lastStart + RestartPause);
            continue;
        }
        afterEnd(awaitEnd());
    }
}

} // namespace quorl::guard
