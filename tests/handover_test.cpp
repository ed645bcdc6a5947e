// The handover of the terminal, on a pseudo-terminal and in forked children as it ends them:
// the node closed to others, every signal sent while locked, real faults with and without a
// guard, the ending signals that hand the terminal back first, and the suspend outside the lock.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "system/clock.h"
#include "system/terminal/saved_terminal.h"
#include "system/terminal/terminal.h"
#include "pty_fixture.h"

namespace quorl {
namespace {

class Handover : public test::Pty {
protected:
    // Sends every signal that could end or stop the lock to a locked child on this terminal,
    // before its first frame (while the takeover holds them) or after it.
    void sendEverySignalWhileLocked(bool takenLocked, bool afterFirstFrame);
};

// The node of the pseudo-terminal, not /dev/tty: others lose write while the program holds it,
// and the mode comes back whole.
TEST_F(Handover, TheNodeIsClosedToOthersWhileHeldAndItsModeComesBack) {
    const auto modeOf = [this] {
        struct stat st {};
        fstat(slave, &st);
        return st.st_mode & 07777;
    };
    for (const mode_t before : {mode_t{0620}, mode_t{0622}, mode_t{0600}}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(fchmod(slave, before), 0);
        Console con;
        {
            Terminal t = open(con, true);
            EXPECT_EQ(modeOf(), before & 0755u);
        }
        EXPECT_EQ(modeOf(), before);
    }
}

// A mask of /proc/PID/status ("SigPnd", "ShdPnd", "SigBlk": bit n - 1 for signal n).
std::uint64_t signalMask(pid_t pid, const std::string& field) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    std::uint64_t mask = 0;
    char line[256];
    while (f && fgets(line, sizeof line, f))
        if (std::strncmp(line, field.c_str(), field.size()) == 0 && line[field.size()] == ':')
            mask = std::strtoull(line + field.size() + 1, nullptr, 16);
    if (f) fclose(f);
    return mask;
}

// Waits until the process has taken the signal: no longer pending, or pending while it holds
// it back. Looked at every tenth of a millisecond for at most 5 s; false if it is still waiting.
bool signalTaken(pid_t pid, int sig) {
    const std::uint64_t bit = std::uint64_t{1} << (sig - 1);
    for (int i = 0; i < 50000; ++i) {
        const std::uint64_t pending = signalMask(pid, "SigPnd") | signalMask(pid, "ShdPnd");
        if (!(pending & bit) || (signalMask(pid, "SigBlk") & bit)) return true;
        usleep(100);
    }
    return false;
}

// Every catchable signal that would end or stop the program, sent by another process while
// locked: the lock stays, and hands the terminal back only when it ends.
void Handover::sendEverySignalWhileLocked(bool takenLocked, bool afterFirstFrame) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        Console con;
        Terminal t = open(con, takenLocked);
        if (afterFirstFrame) t.pumpUntil(0);
        t.setLocked(true);
        ASSERT_EQ(::write(ready[1], "r", 1), 1);
        pollfd pfd{done[0], POLLIN, 0};
        while (::poll(&pfd, 1, -1) < 0) {  // every signal interrupts the wait
        }
        t.pumpUntil(0);  // takes the repaint SIGCONT asked for
        t.finish();
        _exit(isCooked() ? 7 : 8);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::vector<int> sent = {SIGHUP,  SIGINT,  SIGQUIT, SIGTSTP,   SIGTERM, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
                             SIGPWR,  SIGSYS,  SIGTRAP, SIGSTKFLT, SIGTTIN, SIGTTOU, SIGABRT,
                             SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGCONT, SIGWINCH, 32, 33};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sent.push_back(sig);
    // One at a time, each taken before the next is sent: a SIGCONT would discard a stop
    // signal still pending.
    for (int sig : sent) {
        ASSERT_EQ(kill(pid, sig), 0) << sig;
        ASSERT_TRUE(signalTaken(pid, sig)) << "signal " << sig << " still pending after 5 s";
    }
    ASSERT_EQ(::write(done[1], "d", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}


TEST_F(Handover, LockedIgnoresEverySignalSentFromOutside) {
    // Locked from the takeover on, and locked later: the second sets only the signals whose
    // handling differs between the two states.
    // Before the first frame they are held, and dropped once it is out; after it the handlers
    // take them.
    for (const bool takenLocked : {true, false}) {
        for (const bool afterFirstFrame : {false, true}) {
            SCOPED_TRACE(takenLocked ? "taken over locked" : "locked after the takeover");
            SCOPED_TRACE(afterFirstFrame ? "after the first frame" : "before the first frame");
            sendEverySignalWhileLocked(takenLocked, afterFirstFrame);
        }
    }
}

// Recurses until the stack is gone: the fault then has no stack to run its handler on but the
// alternate one.
volatile int deepest = 1 << 30;
int overflowStack(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth > deepest) return 0;
    return overflowStack(depth + 1) + frame[0];
}

struct RealFault {
    const char* what;
    int sig;
    void (*fault)();
};
const RealFault RealFaults[] = {
        {"write to a read-only page", SIGSEGV,
         [] {
             void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *static_cast<volatile int*>(page) = 1;
         }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"raised by itself", SIGBUS, [] { raise(SIGBUS); }},
        {"stack overflow", SIGSEGV,
         [] {
             rlimit small{256 * 1024, RLIM_INFINITY};
             setrlimit(RLIMIT_STACK, &small);
             overflowStack(0);
         }},
};

// A real fault, or the program's own abort, still ends it, with the terminal handed back.
TEST_F(Handover, RealFaultsEndTheLockWithTheTerminalRestored) {
    for (const auto& c : RealFaults) {
        const int status = inChild([&] {
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            Console con;
            Terminal t = open(con);
            t.setLocked(true);
            c.fault();
            _exit(3);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.what;
        EXPECT_TRUE(isCooked()) << c.what;
    }
}

// Under a guard (system/terminal/guard.h) a real fault while locked leaves the terminal raw,
// for the guard that starts the lock again; after the unlock it is handed back as before.
TEST_F(Handover, UnderAGuardALockedFaultLeavesTheTerminalHeld) {
    for (const bool locked : {true, false}) {
        for (const auto& c : RealFaults) {
            const int status = inChild([&] {
                rlimit none{0, 0};
                setrlimit(RLIMIT_CORE, &none);
                handover::foundBefore(cooked, -1);
                Console con;
                Terminal t = open(con);
                t.setLocked(locked);
                c.fault();
                _exit(3);
            });
            ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
            EXPECT_EQ(WTERMSIG(status), c.sig) << c.what;
            EXPECT_EQ(isCooked(), !locked) << c.what << (locked ? ", locked" : ", unlocked");
            tcsetattr(slave, TCSANOW, &cooked);
        }
    }
}

TEST_F(Handover, EndingSignalsRestoreTheTerminalFirst) {
    // Taken over locked and then unlocked: only the signals whose handling differs are set
    // again, and those must all end the program once more.
    struct Case {
        const char* what;
        bool takenLocked;
        int sig;
    } cases[] = {{"SIGTERM unlocked", false, SIGTERM},
                 {"SIGHUP unlocked", false, SIGHUP},
                 {"SIGALRM unlocked", false, SIGALRM},
                 {"SIGRTMIN unlocked", false, SIGRTMIN},
                 {"SIGTERM after unlocking", true, SIGTERM},
                 {"SIGHUP after unlocking", true, SIGHUP},
                 {"SIGUSR1 after unlocking", true, SIGUSR1},
                 {"SIGRTMAX after unlocking", true, SIGRTMAX}};
    for (const auto& c : cases) {
        const int status = inChild([&] {
            Console con;
            Terminal t = open(con, c.takenLocked);
            t.setLocked(false);
            t.pumpUntil(0);
            raise(c.sig);
            _exit(3);  // not reached
        });
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig) << c.what;
        EXPECT_TRUE(isCooked()) << c.what;
        const std::string out = readUntil("\x1b[?25h");
        EXPECT_NE(out.find("\x1b[?7h\x1b[?25h"), std::string::npos) << c.what;
    }
}

// Unlocked, an ending signal that came before the first frame was out still ends the program,
// with the terminal handed back, as soon as the frame is out.
TEST_F(Handover, AnEndingSignalHeldAtTheStartEndsTheProgramOnceTheFrameIsOut) {
    const int status = inChild([&] {
        Console con;
        Terminal t = open(con);
        raise(SIGTERM);
        ASSERT_FALSE(isCooked());
        ASSERT_EQ(::write(slave, "held", 4), 4);  // still running, still raw
        t.pumpUntil(0);
        _exit(3);  // not reached
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(isCooked());
    const std::string out = readUntil("\x1b[?25h");
    EXPECT_NE(out.find("held"), std::string::npos);
}

// Outside the lock SIGTSTP stops the program with the terminal handed back, and SIGCONT takes
// it again.
TEST_F(Handover, UnlockedSuspendHandsTheTerminalBackUntilContinued) {
    const pid_t pid = fork();
    if (pid == 0) {
        Console con;
        Terminal t = open(con);
        for (;;) t.pumpUntil(monotonicSeconds() + 0.02);
    }
    auto waitRaw = [&](bool raw) {
        for (int i = 0; i < 200 && isCooked() == raw; ++i) usleep(10000);
        return isCooked() != raw;
    };
    ASSERT_TRUE(waitRaw(true));
    kill(pid, SIGTSTP);
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(isCooked()) << "stopped in raw mode";
    kill(pid, SIGCONT);
    EXPECT_TRUE(waitRaw(true)) << "raw mode not taken back";
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(isCooked());
}

} // namespace
} // namespace quorl
