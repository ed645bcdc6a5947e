// The guard while it waits: a program of a few pages, without the C library, that the guard
// becomes by exec once it has forked the lock off. It keeps the pid the shell waits for and the
// lock as its child, passes signals and stops on as the guard does, and once the lock has ended
// starts the full program again in its place (from the file it was started from, held open)
// to decide what comes next. Linux on x86-64 only: raw system calls.
#include <cstddef>
#include <cstdint>

#include "system/terminal/guard_handoff.h"

using namespace quorl::guard;

namespace {

// ---- system calls ----
namespace nr {
constexpr long write = 1, mmap = 9, rt_sigaction = 13, rt_sigprocmask = 14, ioctl = 16,
               getpid = 39, wait4 = 61, kill = 62, prctl = 157, clock_nanosleep = 230,
               exit_group = 231, execveat = 322;
}

long sys(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    long r;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return r;
}

[[noreturn]] void exitWith(int status) {
    for (;;) sys(nr::exit_group, status);
}

constexpr long EINTR = 4;
constexpr int SIGHUP = 1, SIGILL = 4, SIGTRAP = 5, SIGABRT = 6, SIGBUS = 7, SIGFPE = 8,
              SIGKILL = 9, SIGSEGV = 11, SIGPIPE = 13, SIGCHLD = 17, SIGCONT = 18, SIGSTOP = 19,
              SIGTTIN = 21, SIGTTOU = 22, SIGXFSZ = 25, SIGWINCH = 28, SIGSYS = 31;
constexpr unsigned long SA_SIGINFO = 4, SA_RESTART = 0x10000000, SA_RESTORER = 0x04000000;
constexpr long SIG_DFL = 0, SIG_IGN = 1;
constexpr long TCSETS = 0x5402, TCSETSF = 0x5404, TCFLSH = 0x540B, TCIFLUSH = 0;
constexpr long WUNTRACED = 2, AT_EMPTY_PATH = 0x1000, PR_SET_NAME = 15;
constexpr long PROT_READ = 1, MAP_SHARED = 1, CLOCK_MONOTONIC = 1;

struct KernelSigaction {
    long handler;
    unsigned long flags;
    long restorer;
    std::uint64_t mask;
};
struct KernelSiginfo {
    int signo, err, code, pad;
    int pid;
};
struct Timespec {
    long sec, nsec;
};

extern "C" void quorl_restore_rt();
asm(".text\n"
    ".type quorl_restore_rt, @function\n"
    "quorl_restore_rt:\n"
    "  mov $15, %eax\n"  // rt_sigreturn
    "  syscall\n");

// ---- what the handlers read ----
int selfPid;
volatile int lockPid;
const Page* page;  // read-only here; none where it could not be mapped: locked throughout

bool unlocked() { return page && unlockedIn(*page); }

// Raised by the processor for a real fault of this program, or by itself: its own end. From
// another process these, like every other, do nothing while locked.
bool faultSignal(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL ||
           sig == SIGTRAP || sig == SIGSYS || sig == SIGABRT;
}

void setAction(int sig, long handler, unsigned long flags) {
    KernelSigaction sa{handler, flags | SA_RESTORER, reinterpret_cast<long>(&quorl_restore_rt),
                       ~std::uint64_t{0}};
    sys(nr::rt_sigaction, sig, reinterpret_cast<long>(&sa), 0, sizeof sa.mask);
}

// As the full guard: a signal reaches the lock only after the unlock, where the lock's own
// table decides what it does; while locked it does nothing.
extern "C" void quorl_on_signal(int sig, KernelSiginfo* info, void*) {
    if (faultSignal(sig) && info && (info->code > 0 || info->pid == selfPid)) {
        setAction(sig, SIG_DFL, 0);  // returning runs the faulting instruction again
        return;
    }
    const int child = lockPid;
    if (child > 0 && unlocked()) sys(nr::kill, child, sig);
}

// The full guard's handling: the stops from the terminal and the write errors ignored, the
// C library's own two signals too, every other signal caught but those the kernel gives the
// lock itself (SIGCONT, SIGWINCH) and SIGCHLD, whose default the wait needs (ignored, as the
// lock or a parent may leave it over exec, the kernel would reap the lock unseen).
void guardSignals() {
    setAction(SIGCHLD, SIG_DFL, 0);
    for (int sig = 1; sig <= 64; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP || sig == SIGCHLD || sig == SIGCONT || sig == SIGWINCH)
            continue;
        if (sig == SIGTTIN || sig == SIGTTOU || sig == SIGPIPE || sig == SIGXFSZ || sig == 32 ||
            sig == 33)
            setAction(sig, SIG_IGN, 0);
        else
            setAction(sig, reinterpret_cast<long>(&quorl_on_signal), SA_SIGINFO | SA_RESTART);
    }
}

void setMask(std::uint64_t mask) {
    sys(nr::rt_sigprocmask, 2 /* SIG_SETMASK */, reinterpret_cast<long>(&mask), 0, sizeof mask);
}

// The lock's wait status once it has ended, or -1 when there is no such child. A stop is passed
// on to the guard after the unlock (the shell must see the job stop) and undone while locked.
int awaitEnd(int child) {
    for (;;) {
        int status = 0;
        const long r = sys(nr::wait4, child, reinterpret_cast<long>(&status), WUNTRACED, 0);
        if (r == -EINTR) continue;
        if (r < 0) return -1;
        if ((status & 0xff) == 0x7f) {
            if (unlocked()) sys(nr::kill, selfPid, SIGSTOP);
            sys(nr::kill, child, SIGCONT);
            continue;
        }
        return status;
    }
}

void pause(long seconds) {
    Timespec t{seconds, 0};
    while (sys(nr::clock_nanosleep, CLOCK_MONOTONIC, 0, reinterpret_cast<long>(&t),
               reinterpret_cast<long>(&t)) == -EINTR) {
    }
}

// The full program again in this pid, with every signal held until its handlers are in. Where
// it cannot be started (no memory for it, say): locked, the terminal is kept raw and what is
// typed dropped, and it is tried again each second for as long as it takes; after the unlock
// the run ends as the lock did, the terminal given back where a death may have left it raw.
[[noreturn]] void handBack(const Handoff& h, char* handoff, int status, char** envp) {
    const bool exited = status >= 0 && (status & 0x7f) == 0;
    if (unlocked() && exited && h.restarts == 0) exitWith((status >> 8) & 0xff);
    setMask(~std::uint64_t{0});
    char name[] = "quorl";
    char resume[sizeof ResumeArgument];
    for (std::size_t i = 0; i < sizeof resume; ++i) resume[i] = ResumeArgument[i];
    char statusText[16];
    decimalOf(status, statusText);
    char* argv[] = {name, resume, handoff, statusText, nullptr};
    char empty[] = "";
    for (;;) {
        sys(nr::execveat, h.exeFd, reinterpret_cast<long>(empty), reinterpret_cast<long>(argv),
            reinterpret_cast<long>(envp), AT_EMPTY_PATH);
        if (unlocked()) {
            if (!exited) {
                static const char exitBytes[] = "\x1b[0m\x1b[?7h\x1b[?25h";
                sys(nr::write, h.out, reinterpret_cast<long>(exitBytes), sizeof exitBytes - 1);
                sys(nr::ioctl, h.in, TCSETSF, reinterpret_cast<long>(&h.found));
            }
            exitWith(exited ? (status >> 8) & 0xff : status < 0 ? 128 + SIGKILL : 128 + (status & 0x7f));
        }
        const KernelModes raw = rawModesOf(h.found);
        sys(nr::ioctl, h.in, TCSETS, reinterpret_cast<long>(&raw));
        sys(nr::ioctl, h.in, TCFLSH, TCIFLUSH);
        pause(1);
        sys(nr::ioctl, h.in, TCFLSH, TCIFLUSH);
    }
}

} // namespace

// Pure functions of the shared header may call these; the compiler may too.
extern "C" void* memset(void* dst, int c, std::size_t n) {
    auto* d = static_cast<volatile unsigned char*>(dst);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(c);
    return dst;
}
extern "C" void* memcpy(void* dst, const void* src, std::size_t n) {
    auto* d = static_cast<volatile unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
    return dst;
}

// argv[1] is the handoff; started with every signal held (the full guard forked the lock so).
extern "C" [[noreturn]] void quorl_waiting_guard(long* stack) {
    const long argc = stack[0];
    char** argv = reinterpret_cast<char**>(stack + 1);
    char** envp = argv + argc + 1;
    Handoff h;
    // Not a handoff (this program started by hand): nothing to guard.
    if (argc != 2 || !decodeHandoff(argv[1], h)) exitWith(127);
    char comm[] = "quorl";
    sys(nr::prctl, PR_SET_NAME, reinterpret_cast<long>(comm));
    selfPid = static_cast<int>(sys(nr::getpid));
    const long mapped = sys(nr::mmap, 0, PageBytes, PROT_READ, MAP_SHARED, h.pageFd, 0);
    if (mapped > 0 || mapped < -4095) page = reinterpret_cast<const Page*>(mapped);
    lockPid = h.child;
    guardSignals();
    setMask(h.mask);
    const int status = awaitEnd(h.child);
    lockPid = 0;
    handBack(h, argv[1], status, envp);
}

asm(".text\n"
    ".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call quorl_waiting_guard\n"
    "  hlt\n");
