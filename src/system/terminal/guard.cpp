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
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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
// cold (src/cold_code.ld), out of the code a start and a waiting lock run.

// Older C library headers lack the memory file's exec flags (Linux 6.3); older kernels refuse
// them, and each call tries again without.
#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U
#endif
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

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

namespace {
Page* lockPage = nullptr;  // the page, in a lock's process
} // namespace

void firstFrameOut() noexcept {
    Page* page = lockPage;
    if (!page || page->framed != 0) return;
    const Unsealed open(*page);
    page->framed = 1;
    syscall(SYS_futex, &page->framed, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void publishLocked(Page& page, bool locked) noexcept {
    const Unsealed open(page);
    page.unlocked = locked ? 0 : UnlockedMark;
}

KernelModes kernelModesOf(const termios& t) noexcept {
    KernelModes k{};
    k.iflag = t.c_iflag;
    k.oflag = t.c_oflag;
    k.cflag = t.c_cflag;
    k.lflag = t.c_lflag;
    k.line = t.c_line;
    for (std::size_t i = 0; i < sizeof k.cc && i < NCCS; ++i) k.cc[i] = t.c_cc[i];
    return k;
}

termios termiosOf(const KernelModes& k) noexcept {
    termios t{};
    t.c_iflag = k.iflag;
    t.c_oflag = k.oflag;
    t.c_cflag = k.cflag;
    t.c_lflag = k.lflag;
    t.c_line = k.line;
    // The speeds live in c_cflag, which is all tcsetattr() reads of them on Linux.
    for (std::size_t i = 0; i < sizeof k.cc && i < NCCS; ++i) t.c_cc[i] = k.cc[i];
    return t;
}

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
    bool owned = false;  // the terminal opened by this program, not inherited
    Page* page = nullptr;
    int pageFd = -1;  // the page's memory file, which the waiting program maps
    int exeFd = -1;   // this program's file, which the waiting program starts again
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
// every other policed signal caught; SIGCHLD the default, which waitpid needs: ignored, as a
// parent may leave it over exec, the kernel reaps the lock itself and the wait never learns how
// it ended.
void guardSignals() {
    signal(SIGCHLD, SIG_DFL);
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
    lockPage = g.page;
    sealed = mprotect(g.page, sizeof *g.page, PROT_READ) == 0;
    // Not in the lock's own children: the sound child runs a library that reads the user's
    // files, and must have no way to write "unlocked" for its parent.
    madvise(g.page, sizeof *g.page, MADV_DONTFORK);
    // The lock has no way to the page but its mapping, and none to this program's file.
    if (g.pageFd >= 0) ::close(g.pageFd);
    if (g.exeFd >= 0) ::close(g.exeFd);
    g.pageFd = g.exeFd = -1;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// The waiting program's image, linked in (scripts/embed_program.cmake); empty where none is
// built.
extern "C" const unsigned char quorl_waiting_guard_image[];
extern "C" const std::size_t quorl_waiting_guard_bytes;

[[gnu::cold]] std::uint64_t maskBits(const sigset_t& mask) {
    std::uint64_t bits = 0;
    for (int sig = 1; sig <= 64; ++sig)
        if (sigismember(&mask, sig) == 1) bits |= std::uint64_t{1} << (sig - 1);
    return bits;
}

[[gnu::cold]] sigset_t maskOf(std::uint64_t bits) {
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig = 1; sig <= 64; ++sig)
        if (bits >> (sig - 1) & 1) sigaddset(&mask, sig);
    return mask;
}

[[gnu::cold]] Handoff handoffNow(const sigset_t& mask) {
    Handoff h;
    h.mask = maskBits(mask);
    h.lastStart = g.lastStart;
    h.alarmDue = g.known.alarmDue;
    h.wrongKeys = g.known.wrongKeys;
    h.alarm = g.known.alarm;
    h.recorded = g.known.recorded;
    h.in = g.in;
    h.out = g.out;
    h.owned = g.owned;
    h.pageFd = g.pageFd;
    h.exeFd = g.exeFd;
    h.child = g.child;
    h.restarts = g.restarts;
    h.lastSignalled = g.last.signalled;
    h.lastCode = g.last.code;
    h.nodeMode = g.foundNodeMode;
    h.inFlags = g.inFlags;
    h.outFlags = g.outFlags;
    h.found = kernelModesOf(g.found);
    return h;
}

[[gnu::cold]] void takeHandoff(const Handoff& h) {
    g.lastStart = h.lastStart;
    g.known.alarmDue = h.alarmDue;
    g.known.wrongKeys = h.wrongKeys;
    g.known.alarm = h.alarm != 0;
    g.known.recorded = h.recorded != 0;
    g.in = h.in;
    g.out = h.out;
    g.owned = h.owned != 0;
    g.pageFd = h.pageFd;
    g.exeFd = h.exeFd;
    g.child = h.child;
    g.restarts = h.restarts;
    g.last = {h.lastSignalled != 0, h.lastCode};
    g.foundNodeMode = h.nodeMode;
    g.inFlags = h.inFlags;
    g.outFlags = h.outFlags;
    g.found = termiosOf(h.found);
}

// The waiting program in a memory file of its own, sealed: nothing on disk to look up or
// replace. -1 where the kernel makes no such file or refuses to let it be run.
[[gnu::cold]] int waitingImage() {
    const std::size_t bytes = quorl_waiting_guard_bytes;
    if (bytes == 0) return -1;
    int fd = memfd_create("quorl-guard", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = memfd_create("quorl-guard", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // Every signal is held here, so a file size limit's SIGXFSZ waits for the guard's own
    // handling, which ignores it.
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = ::write(fd, quorl_waiting_guard_image + done, bytes - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// Clears close-on-exec on the descriptors a guard keeps over an exec, and sets it again.
class KeptOverExec {
public:
    KeptOverExec() {
        for (int i = 0; i < 4; ++i) {
            flags_[i] = ::fcntl(kept_[i], F_GETFD);
            ::fcntl(kept_[i], F_SETFD, 0);
        }
    }
    ~KeptOverExec() {
        for (int i = 0; i < 4; ++i)
            if (flags_[i] >= 0) ::fcntl(kept_[i], F_SETFD, flags_[i]);
    }
    KeptOverExec(const KeptOverExec&) = delete;
    KeptOverExec& operator=(const KeptOverExec&) = delete;

private:
    const int kept_[4] = {g.in, g.out, g.pageFd, g.exeFd};
    int flags_[4];
};

// Becomes the waiting program, which keeps the pid and the lock as its child, and only what it
// needs of this process (the terminal, the page, this program's file, the handoff). Returns
// where the exec was refused (a filter on exec, no memory).
[[gnu::cold]] void execWaiting(const sigset_t& mask, int image) {
    const Handoff h = handoffNow(mask);
    char text[HandoffChars + 1];
    encodeHandoff(h, text);
    const KeptOverExec kept;
    char name[] = "quorl";
    char* argv[] = {name, text, nullptr};
    syscall(SYS_execveat, image, "", argv, environ, AT_EMPTY_PATH);
}

// Whether the guard may wait as the small program: a page it can map, an image of it, and no
// hold in this process's memory (--all, --new-console), which the guard would have to keep.
bool waitsElsewhere() {
    return g.pageFd >= 0 && quorl_waiting_guard_bytes > 0 &&
           !vt::hold::taken.load(std::memory_order_relaxed) &&
           !vt::newvt::taken.load(std::memory_order_relaxed);
}

// In the guard, once the lock is forked off with every signal held: the waiting program in its
// place. Returns where that is refused (no memory file, or none that may be run:
// vm.memfd_noexec=2, a filter on exec), and this process then waits as it is.
constexpr double FirstFrameWait = 0.05;

[[gnu::cold]] void waitElsewhere(const sigset_t& mask) {
    if (!waitsElsewhere()) return;
    if (g.exeFd < 0) g.exeFd = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
    if (g.exeFd < 0) return;
    const int image = waitingImage();
    if (image < 0) return;
    // Not before the lock's first frame is out, or a moment has passed (a lock that died or
    // stopped before it says nothing): every signal is held meanwhile.
    const double until = now() + FirstFrameWait;
    for (double left = FirstFrameWait; g.page->framed == 0 && left > 0; left = until - now()) {
        const timespec pause{0, static_cast<long>(left * 1e9)};
        syscall(SYS_futex, &g.page->framed, FUTEX_WAIT, 0, &pause, nullptr, 0);
    }
    execWaiting(mask, image);
    ::close(image);
}

// Forks with every signal held, so none reaches the lock before it is ready for it, nor the
// guard before its handlers are in. Gives the pid in the guard, 0 in the lock.
pid_t forkLock(Start& start) {
    sigset_t all, mask;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &mask);
    const pid_t guardPid = getpid();
    g.page->framed = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        becomeLock(guardPid, mask, start);
        return 0;
    }
    if (pid > 0) {
        g.child = pid;
        waitElsewhere(mask);  // returns only where the waiting program could not be started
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
    // A vt taken for the run (--new-console) is freed once no descriptor holds it: the guard's
    // terminal is closed first (it ends here anyway), and its exit runs no handler of its own.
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
    vt::hold::reclaim();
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


// Starts the lock, and again after every death while locked, until the run ends.
bool guardLoop(Start& start) {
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

// The first start's guard, split off at the lock's first frame where the waiting program can
// be run: until that frame this process is the lock, so the fork and the exec come after the
// lock screen is out rather than before it. A fault or a kill before it ends the run as a
// refused start does, before anything of the lock screen shows and with the owner at the
// keyboard (the shell's prompt comes back, not a lock screen).
struct Split {
    bool pending = false;
    int image = -1;      // the waiting program's memory file
    sigset_t startMask;  // the signal mask the run began with, which the guard keeps
};
Split split;

// In the guard split off: a full copy of the lock at its first frame, which must never go back
// into the lock's code. Where the waiting program cannot be run after all, it waits for the
// lock here, and then starts this program again to decide what comes next, as that program
// does: locked, the terminal is kept raw and what is typed dropped until it can be started.
[[gnu::cold]] void execResume(int status) {
    g.child = 0;
    const Handoff h = handoffNow(split.startMask);
    char text[HandoffChars + 1];
    encodeHandoff(h, text);
    char statusText[16];
    decimalOf(status, statusText);
    char name[] = "quorl";
    char resume[sizeof ResumeArgument];
    std::memcpy(resume, ResumeArgument, sizeof resume);
    char* argv[] = {name, resume, text, statusText, nullptr};
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    {
        const KeptOverExec kept;
        syscall(SYS_execveat, g.exeFd, "", argv, environ, AT_EMPTY_PATH);
    }
    sigprocmask(SIG_SETMASK, &split.startMask, nullptr);
}

[[gnu::cold, noreturn]] void guardInPlace() {
    // The lock's handlers go: this process never runs its code again.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    guardSignals();
    sigprocmask(SIG_SETMASK, &split.startMask, nullptr);
    const int status = awaitEnd();
    for (;;) {
        execResume(status);
        if (judge(endingOf(status), unlockedIn(*g.page), terminalNow()) != Verdict::Restart)
            afterEnd(status);  // the run is over: ends here
        termios raw = handover::rawModes(g.found);
        tcsetattr(g.in, TCSANOW, &raw);
        tcflush(g.in, TCIFLUSH);
        sleepUntil(now() + RestartPause);
    }
}

[[gnu::cold, noreturn]] void becomeGuardOf(pid_t lock) {
    g.child = lock;
    execWaiting(split.startMask, split.image);
    guardInPlace();
}

// In the lock split off: dies with the guard, and its terminal's input signal comes to it.
void becomeSplitLock(pid_t guardPid) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guardPid) _exit(1);  // the guard died before the line above
    madvise(g.page, sizeof *g.page, MADV_DONTFORK);
    for (int* fd : {&g.pageFd, &g.exeFd, &split.image}) {
        ::close(*fd);
        *fd = -1;
    }
    handover::holdDescriptors();
}

// At the start, in what is the lock until its first frame: whether the guard can be split off
// then (it may wait elsewhere, and this program's file and the image are at hand), and if so the
// lock's start.
[[gnu::section(".text.unlikely.start")]] bool prepareSplit(Start& start) {
    if (!waitsElsewhere()) return false;
    g.exeFd = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
    if (g.exeFd < 0) return false;
    split.image = waitingImage();
    if (split.image < 0) {
        ::close(g.exeFd);
        g.exeFd = -1;
        return false;
    }
    sigprocmask(SIG_SETMASK, nullptr, &split.startMask);
    g.lastStart = now();
    start.page = g.page;
    lockPage = g.page;
    sealed = mprotect(g.page, sizeof *g.page, PROT_READ) == 0;
    split.pending = true;
    return true;
}

// The page in a memory file, which outlives the exec into the waiting program; a shared
// mapping of no file where the kernel makes none (the guard then waits as it is).
Page* newPage() {
    int fd = memfd_create("quorl-page", MFD_CLOEXEC | MFD_NOEXEC_SEAL);
    if (fd < 0 && errno == EINVAL) fd = memfd_create("quorl-page", MFD_CLOEXEC);
    void* shared = MAP_FAILED;
    if (fd >= 0) {
        // A file size limit below a page (ulimit -f) refuses the size with SIGXFSZ, which would
        // end the program: held, and taken back if it came.
        sigset_t fsize, before;
        sigemptyset(&fsize);
        sigaddset(&fsize, SIGXFSZ);
        sigprocmask(SIG_BLOCK, &fsize, &before);
        if (::ftruncate(fd, PageBytes) == 0)
            shared = mmap(nullptr, PageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        const timespec none{0, 0};
        if (shared == MAP_FAILED && sigismember(&before, SIGXFSZ) != 1)
            while (sigtimedwait(&fsize, nullptr, &none) == SIGXFSZ) {
            }
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    if (shared != MAP_FAILED) {
        g.pageFd = fd;
        return static_cast<Page*>(shared);
    }
    if (fd >= 0) ::close(fd);
    shared = mmap(nullptr, PageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return shared == MAP_FAILED ? nullptr : static_cast<Page*>(shared);
}

} // namespace

bool hold(int in, int out, bool owned, Start& start) {
    g.page = newPage();
    if (!g.page) return false;
    g.in = in;
    g.out = out;
    g.owned = owned;
    if (tcgetattr(in, &g.found) != 0) return false;
    g.foundNodeMode = nodeModeOf(in);
    g.inFlags = ::fcntl(in, F_GETFL);
    g.outFlags = ::fcntl(out, F_GETFL);
    publishLocked(*g.page, true);
    if (prepareSplit(start)) return true;
    return guardLoop(start);
}

bool splitOffGuard() noexcept {
    if (!split.pending) return true;
    // Every signal held over the fork: the guard must never run the lock's handlers, and the
    // waiting program takes the run's mask over.
    sigset_t all, mask;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &mask);
    const pid_t guardPid = getpid();
    const pid_t pid = fork();
    if (pid > 0) becomeGuardOf(pid);
    if (pid == 0) {
        split.pending = false;
        becomeSplitLock(guardPid);
    }
    // No process now (the process limit): the lock goes on, and tries again at its next wake-up.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return pid == 0;
}

[[gnu::cold]] bool resume(int argc, char** argv, Resumed& resumed) {
    Handoff h;
    int status = 0;
    if (argc != 4 || !decodeHandoff(argv[2], h) || !parseStatus(argv[3], status)) return false;
    // A whole handoff is this run's own, and its lock may have died while locked: from here on
    // nothing but the run's end may end this process, which holds the terminal.
    takeHandoff(h);
    g.child = 0;  // reaped by the waiting program: the pid may be another process's by now
    ::fcntl(g.pageFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g.exeFd, F_SETFD, FD_CLOEXEC);
    // Held since the waiting program saw the lock end: the handlers first, then the run's mask.
    guardSignals();
    const sigset_t mask = maskOf(h.mask);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    // Short of memory for the page, the terminal stays raw and what is typed is dropped until
    // it maps, as while no process can be had for the lock.
    void* shared;
    while ((shared = mmap(nullptr, PageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, g.pageFd, 0)) ==
           MAP_FAILED) {
        tcflush(g.in, TCIFLUSH);
        sleepUntil(now() + RestartPause);
    }
    g.page = static_cast<Page*>(shared);
    afterEnd(status);  // the run ends there, or the next start is ready
    resumed.in = g.in;
    resumed.out = g.out;
    resumed.owned = g.owned;
    return guardLoop(resumed.start);
}

} // namespace quorl::guard
