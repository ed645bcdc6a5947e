// The real terminal driven through a pseudo-terminal: raw mode and its restore, keys through the
// decoder, timed waits, resize, and the signal policy (in forked children, as it ends them).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "system/terminal/handover.h"
#include "system/terminal/signal_policy.h"
#include "system/clock.h"
#include "system/terminal/terminal.h"
#include "vterm_screen.h"

namespace quorl {
namespace {

class Pty : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        resize(100, 30);
        ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    }
    void TearDown() override {
        ::close(slave);
        ::close(master);
    }
    void resize(int cols, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master, TIOCSWINSZ, &ws);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What the terminal has sent, up to and including `marker` (the test rings the bell after
    // the step it wants to see, as the renderer never sends one itself).
    std::string readUntil(const std::string& marker) {
        std::string out;
        while (out.find(marker) == std::string::npos) {
            pollfd pfd{master, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0) break;
            char buf[8192];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Sends every signal that could end or stop the lock to a locked child on this terminal,
    // before its first frame (while the takeover holds them) or after it.
    void sendEverySignalWhileLocked(bool takenLocked, bool afterFirstFrame);
    Terminal open(const Console& con, bool locked = false) {
        return Terminal(con, TerminalDevice{slave, slave, false}, TerminalSize{100, 30},
                        ColourStyle::Aixterm, locked);
    }
    // Runs body in a child on the same pseudo-terminal and gives its wait status.
    template <typename Body>
    int inChild(Body body) {
        const pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    bool isCooked() {
        termios now{};
        tcgetattr(slave, &now);
        return now.c_lflag == cooked.c_lflag && now.c_iflag == cooked.c_iflag &&
               now.c_oflag == cooked.c_oflag;
    }

    int master = -1, slave = -1;
    termios cooked{};
};

TEST_F(Pty, RawWhileRunningCookedAfterAndTheScreenClearedFirst) {
    Console con;
    {
        Terminal t = open(con);
        termios raw{};
        tcgetattr(slave, &raw);
        EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
        EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
        EXPECT_FALSE(raw.c_oflag & OPOST);
        EXPECT_EQ(t.poll(), "");  // a poll presents the first frame
        t.ringBell();
        const std::string first = readUntil("\a");
        const auto ed2 = first.find("\x1b[2J"), ed3 = first.find("\x1b[3J");
        ASSERT_NE(ed2, std::string::npos);
        ASSERT_NE(ed3, std::string::npos);
        EXPECT_LT(ed2, ed3) << "the scrollback is cleared after the screen";
        // The alternate screen erased on the way: entered, ED 2, left, before the main one.
        EXPECT_EQ(first.find("\x1b[?1049h\x1b[2J\x1b[?1049l"), first.find("\x1b[?1049h"));
        EXPECT_LT(first.find("\x1b[?1049l"), first.rfind("\x1b[2J"));
        EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);
        EXPECT_NE(first.find("\x1b[?7l"), std::string::npos);
        t.finish();
        EXPECT_TRUE(isCooked());
        const std::string last = readUntil("\x1b[?25h");
        EXPECT_NE(last.find("\x1b[0m"), std::string::npos);
        EXPECT_NE(last.find("\x1b[?7h"), std::string::npos);
        t.finish();  // the destructor's call as well: nothing more is sent
    }
    EXPECT_TRUE(isCooked());
    pollfd pfd{master, POLLIN, 0};
    EXPECT_EQ(::poll(&pfd, 1, 100), 0) << "a second restore sent more";
}

// The node of the pseudo-terminal, not /dev/tty: others lose write while the program holds it,
// and the mode comes back whole.
TEST_F(Pty, TheNodeIsClosedToOthersWhileHeldAndItsModeComesBack) {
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

// Bytes typed before the takeover (between the command line's Enter and the lock screen) are
// dropped, not taken as keys; keys typed during the run and not read are dropped at the restore,
// so the shell never reads them as a command.
TEST_F(Pty, TypedAheadBytesAreDroppedAtTheTakeoverAndAtTheRestore) {
    const auto unread = [this] {
        int n = -1;
        ioctl(slave, FIONREAD, &n);
        return n;
    };
    const auto arrived = [this] {
        pollfd pfd{slave, POLLIN, 0};
        return ::poll(&pfd, 1, 5000) == 1;
    };
    Console con;
    type("before\r");
    ASSERT_TRUE(arrived()) << "the line typed ahead never reached the terminal";
    Terminal t = open(con);
    EXPECT_EQ(unread(), 0) << "the takeover kept what was typed before it";
    type("k");
    ASSERT_TRUE(t.waitForKey(monotonicSeconds() + 5));
    EXPECT_EQ(t.poll(), "k") << "a byte typed before the takeover was taken as a key";

    type("echo INJECTED\r");
    ASSERT_TRUE(arrived()) << "the keys typed during the run never reached the terminal";
    t.finish();
    ASSERT_TRUE(isCooked());
    EXPECT_EQ(unread(), 0) << "keys typed during the run were left for the shell";
}

TEST_F(Pty, KeysArriveInOrderThroughTheDecoderAndControlKeysArePlain) {
    Console con;
    Terminal t = open(con);
    type("qw\x1b[A\x03\x1a\x1c\x13\x11");
    ASSERT_TRUE(t.waitForKey(monotonicSeconds() + 5));
    const Key want[] = {"q", "w", extendedKey(scan::Up), "\x03", "\x1a", "\x1c", "\x13", "\x11"};
    for (const Key& k : want) {
        Key got;
        // The bytes may come in more than one read.
        while ((got = t.poll()).empty()) ASSERT_TRUE(t.waitForKey(monotonicSeconds() + 5));
        EXPECT_EQ(got, k);
    }
    EXPECT_EQ(t.poll(), "");
}

TEST_F(Pty, WaitsEndAtTheDeadlineAndKeepKeys) {
    Console con;
    Terminal t = open(con);
    const double deadline = monotonicSeconds() + 0.05;
    EXPECT_FALSE(t.waitForKey(deadline));
    EXPECT_GE(monotonicSeconds(), deadline);

    type("a");
    // Once the byte has crossed the pseudo-terminal, a sleep reads it but takes no keys.
    pollfd typed{slave, POLLIN, 0};
    ASSERT_EQ(::poll(&typed, 1, 5000), 1) << "the typed byte never reached the terminal";
    t.pumpUntil(monotonicSeconds() + 0.05);
    int unread = -1;
    ioctl(slave, FIONREAD, &unread);
    EXPECT_EQ(unread, 0) << "the sleep left the byte in the terminal";
    EXPECT_TRUE(t.waitForKey(monotonicSeconds()));
    EXPECT_EQ(t.poll(), "a");

    // A lone Esc is decided by the decoder's timeout: the wait wakes for it.
    type("\x1b");
    ASSERT_TRUE(t.waitForKey(monotonicSeconds() + 5));
    EXPECT_EQ(t.poll(), characterKey(code::Esc));
}

// Nobody reads keys during the alarm: a flood is still read as it comes, so the tty driver holds
// nothing for whatever reads the terminal after the program, while the queue stays bounded and
// the keys kept decode whole and in order.
TEST_F(Pty, FloodsAreReadAsTheyComeAndTheQueueStaysBounded) {
    Console con;
    Terminal t = open(con);
    const std::string unit = "\x1b[Aab";  // Up, a, b
    std::string flood;
    for (int i = 0; i < 100000; ++i) flood += unit;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::atomic<std::size_t> written{0};
    std::atomic<bool> stop{false};
    int mostWaiting = 0;
    std::thread writer([&] {
        while (!stop && written < flood.size()) {
            const ssize_t n = ::write(master, flood.data() + written, flood.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            else usleep(1000);  // the tty driver is full
            int waiting = 0;
            ioctl(slave, FIONREAD, &waiting);
            mostWaiting = std::max(mostWaiting, waiting);
        }
    });
    const double giveUp = monotonicSeconds() + 20;
    while (written < flood.size() && monotonicSeconds() < giveUp)
        t.pumpUntil(monotonicSeconds() + 0.05);  // reads, but takes no keys
    stop = true;
    writer.join();
    EXPECT_EQ(written.load(), flood.size()) << "the flood stayed in the tty driver";
    // The last bytes written may still be crossing the pseudo-terminal: pumped until read.
    int left = -1;
    for (const double end = monotonicSeconds() + 5; left != 0 && monotonicSeconds() < end;) {
        t.pumpUntil(monotonicSeconds() + 0.05);
        ioctl(slave, FIONREAD, &left);
    }
    EXPECT_EQ(left, 0) << "unread input after the flood";
    RecordProperty("most_waiting_bytes", mostWaiting);
    const Key cycle[] = {extendedKey(scan::Up), "a", "b"};
    std::vector<Key> got;
    for (Key k; !(k = t.poll()).empty();) got.push_back(k);
    EXPECT_EQ(got.size(), 4096u) << "the queue holds the first keys up to its limit";
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], cycle[i % 3]) << i;
}

// A reader that takes keys as they come loses none of a flood, and a sequence cut between two
// reads is never split into a lone Esc.
TEST_F(Pty, ATakingReaderGetsEveryKeyOfAFlood) {
    Console con;
    Terminal t = open(con);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const std::string unit = "\x1b[Aab";
    std::string flood;
    for (int i = 0; i < 30000; ++i) flood += unit;
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
        while (written < flood.size()) {
            const ssize_t n = ::write(master, flood.data() + written, flood.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            else usleep(1000);
        }
    });
    const Key cycle[] = {extendedKey(scan::Up), "a", "b"};
    std::size_t count = 0;
    while (count < 90000 && t.waitForKey(monotonicSeconds() + 2)) {
        const Key k = t.poll();
        if (k.empty()) continue;
        ASSERT_EQ(k, cycle[count % 3]) << count;
        ++count;
    }
    writer.join();
    EXPECT_EQ(count, 90000u);
}

TEST_F(Pty, PresentsWhenWaitingAndRepaintsWholeAfterResize) {
    Console con;
    con.setColours(1, 7, 4);
    con.clear();
    con.moveTo(1, 1);
    con.write("Hello");
    Terminal t = open(con);
    VtScreen vt(100, 30);
    t.pumpUntil(0);
    t.ringBell();
    vt.feed(readUntil("\a"));
    EXPECT_EQ(vt.at(11, 3).ch, U'H');  // centred: (100 - 80) / 2, (30 - 25) / 2
    EXPECT_EQ(vt.at(1, 1).bg, 1);      // the border in PC red, palette 1

    resize(120, 40);
    vt.resize(120, 40);
    raise(SIGWINCH);  // the pseudo-terminal is not this process's controlling terminal
    t.pumpUntil(monotonicSeconds() + 0.05);
    t.ringBell();
    vt.feed(readUntil("\a"));
    EXPECT_EQ(vt.at(21, 8).ch, U'H');
    EXPECT_EQ(vt.at(11, 3).ch, U' ');
    EXPECT_EQ(vt.at(120, 40).bg, 1);
}

// Keys that change nothing, and every wait, present the console: unchanged, it must cost no
// rendering. A frame worked out again compares every cell and sends nothing, so the count of
// frames shows what the bytes cannot (the benchmark measures the CPU time of such keys).
TEST_F(Pty, PresentingAnUnchangedConsoleCostsNoRendering) {
    Console con;
    con.setColours(1, 7, 4);
    con.clear();
    for (int r = 1; r <= Console::Rows; ++r) {
        con.moveTo(r, 1);
        con.write(std::string(r == Console::Rows ? 79 : 80, static_cast<char>('A' + r)));
    }
    Terminal t = open(con);
    t.present();
    t.ringBell();
    readUntil("\a");
    const std::uint64_t rendered = t.framesRendered();
    for (int i = 0; i < 200000; ++i) t.present();
    EXPECT_EQ(t.framesRendered(), rendered) << "frames worked out for an unchanged console";
    con.moveTo(1, 1);
    con.write("Z");
    t.present();
    EXPECT_EQ(t.framesRendered(), rendered + 1) << "a change is drawn in one frame";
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
void Pty::sendEverySignalWhileLocked(bool takenLocked, bool afterFirstFrame) {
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


TEST_F(Pty, LockedIgnoresEverySignalSentFromOutside) {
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
TEST_F(Pty, RealFaultsEndTheLockWithTheTerminalRestored) {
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
TEST_F(Pty, UnderAGuardALockedFaultLeavesTheTerminalHeld) {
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

TEST_F(Pty, EndingSignalsRestoreTheTerminalFirst) {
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
TEST_F(Pty, AnEndingSignalHeldAtTheStartEndsTheProgramOnceTheFrameIsOut) {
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

// Someone put the terminal back into cooked mode (a shell while the program was stopped): a
// Ctrl-D then reads 0 bytes, which is no hang-up. Raw mode comes back, and with SIGCONT a whole
// repaint.
TEST_F(Pty, CookedModeAndContinueAreTakenBackNotTakenForAHangUp) {
    Console con;
    con.moveTo(3, 3);
    con.write("shown");
    Terminal t = open(con);
    t.setLocked(true);
    t.pumpUntil(0);
    t.ringBell();
    readUntil("\a");
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    type("\x04");
    t.pumpUntil(monotonicSeconds() + 0.1);
    EXPECT_FALSE(isCooked()) << "raw mode is back";
    type("a");
    ASSERT_TRUE(t.waitForKey(monotonicSeconds() + 5));
    EXPECT_EQ(t.poll(), "a");

    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    raise(SIGCONT);
    t.pumpUntil(monotonicSeconds() + 0.05);
    EXPECT_FALSE(isCooked());
    t.ringBell();
    const std::string repaint = readUntil("\a");
    EXPECT_NE(repaint.find("\x1b[2J\x1b[3J"), std::string::npos);
    EXPECT_NE(repaint.find("shown"), std::string::npos);
}

// Outside the lock SIGTSTP stops the program with the terminal handed back, and SIGCONT takes
// it again.
TEST_F(Pty, UnlockedSuspendHandsTheTerminalBackUntilContinued) {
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

// A terminal that takes no more output (a pseudo-terminal nobody reads, a console stopped by
// Scroll Lock) holds up nothing: the takeover, every frame and every wait return at once and
// keys are read; only the frame on its way waits, nothing is worked out meanwhile, and once the
// terminal takes output again it shows the latest console. In a child, which today's blocking
// writes would hold for ever.
TEST_F(Pty, OutputTheTerminalDoesNotTakeWaitsAndTheLatestFrameFollows) {
    const pid_t pid = fork();
    if (pid == 0) {
        // What nobody reads, up to the kernel's limit for the pseudo-terminal, written in raw
        // mode (set through the master, which sets the terminal's), bytes going out as they
        // are: output processing stops short of the limit. The kernel moves what was written on
        // to the reader's side a moment later, which makes room again, so it is filled until
        // no room comes within a tenth of a second.
        termios direct{};
        tcgetattr(master, &direct);
        cfmakeraw(&direct);
        tcsetattr(master, TCSANOW, &direct);
        const int filler = ::open(ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        const std::string dots(4096, '.');
        pollfd room{filler, POLLOUT, 0};
        do {
            while (::write(filler, dots.data(), dots.size()) > 0) {
            }
        } while (::poll(&room, 1, 100) == 1);
        ::close(filler);
        Console con;
        Terminal t = open(con, true);
        for (int i = 0; i < 500; ++i) {
            con.moveTo(5, 1);
            con.write("frame " + std::to_string(i));
            t.present();
        }
        if (::write(master, "k", 1) != 1) _exit(10);
        if (!t.waitForKey(monotonicSeconds() + 5) || t.poll() != "k") _exit(11);
        if (t.framesRendered() > 1) _exit(12);
        // The reader takes again: what filled the terminal, then the latest frame.
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        VtScreen vt(100, 30);
        auto shown = [&vt] {
            std::string row;
            for (int x = 11; x < 20; ++x) row += static_cast<char>(vt.at(x, 7).ch);
            return row;
        };
        const double deadline = monotonicSeconds() + 5;
        while (shown() != "frame 499" && monotonicSeconds() < deadline) {
            char buf[8192];
            ssize_t n;
            while ((n = ::read(master, buf, sizeof buf)) > 0)
                vt.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            t.pumpUntil(monotonicSeconds() + 0.01);
        }
        if (shown() != "frame 499") _exit(13);
        _exit(t.framesRendered() <= 2 ? 0 : 14);
    }
    // The master is read without waiting in the child; the parent only waits for it, at most
    // ten seconds.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(watch, 0);
    pollfd pfd{watch, POLLIN, 0};
    const bool ended = ::poll(&pfd, 1, 10000) == 1;
    ::close(watch);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(ended) << "held by a terminal that takes no output";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: typing, 11: no key read, 12: frames worked out while one waited, 13: the "
           "latest frame never shown, 14: more than it";
}

TEST(ReadOutcome, AHangUpIsJudgedByTheTerminal) {
    struct Case {
        long n;
        int error;
        TtyState tty;
        ReadOutcome want;
    } cases[] = {
        {5, 0, {}, ReadOutcome::Keys},
        {-1, EINTR, {}, ReadOutcome::Retry},
        {-1, EAGAIN, {}, ReadOutcome::Retry},
        {0, 0, {}, ReadOutcome::ModesLost},
        {0, 0, {false, false, true}, ReadOutcome::Gone},
        {0, 0, {true, true, true}, ReadOutcome::Gone},
        {-1, EIO, {true, false, false}, ReadOutcome::Background},
        {-1, EIO, {true, false, true}, ReadOutcome::Gone},
        {-1, EIO, {false, false, false}, ReadOutcome::Gone},
        {-1, EIO, {true, true, false}, ReadOutcome::Gone},
        {-1, EBADF, {}, ReadOutcome::Gone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judgeRead(c.n, c.error, c.tty), c.want)
            << "n " << c.n << " errno " << c.error << " modes " << c.tty.modesReadable
            << " hung up " << c.tty.hungUp << " foreground " << c.tty.foreground;
}

TEST(SignalPolicy, LockedNothingEndsOrStopsTheProgram) {
    using A = SignalAction;
    struct Case {
        int sig;
        A locked, unlocked;
    } cases[] = {
        {SIGINT, A::Ignore, A::EndAfterRestore},   {SIGTERM, A::Ignore, A::EndAfterRestore},
        {SIGQUIT, A::Ignore, A::EndAfterRestore},  {SIGUSR1, A::Ignore, A::EndAfterRestore},
        {SIGALRM, A::Ignore, A::EndAfterRestore},  {SIGVTALRM, A::Ignore, A::EndAfterRestore},
        {SIGPROF, A::Ignore, A::EndAfterRestore},  {SIGXCPU, A::Ignore, A::EndAfterRestore},
        {SIGIO, A::Ignore, A::EndAfterRestore},    {SIGPWR, A::Ignore, A::EndAfterRestore},
        {SIGSTKFLT, A::Ignore, A::EndAfterRestore}, {SIGRTMIN, A::Ignore, A::EndAfterRestore},
        {SIGRTMAX, A::Ignore, A::EndAfterRestore}, {SIGPIPE, A::Ignore, A::Ignore},
        {SIGXFSZ, A::Ignore, A::Ignore},           {SIGHUP, A::HangUpCheck, A::EndAfterRestore},
        {SIGTSTP, A::Ignore, A::Suspend},          {SIGTTIN, A::Ignore, A::Default},
        {SIGTTOU, A::Ignore, A::Default},          {SIGSEGV, A::Fault, A::Fault},
        {SIGABRT, A::Fault, A::Fault},             {SIGSYS, A::Fault, A::Fault},
        {SIGTRAP, A::Fault, A::Fault},             {SIGWINCH, A::Resize, A::Resize},
        {SIGCONT, A::Continue, A::Continue},       {SIGCHLD, A::Default, A::Default},
        {SIGURG, A::Wake, A::Wake},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signalAction(c.sig, true), c.locked) << strsignal(c.sig);
        EXPECT_EQ(signalAction(c.sig, false), c.unlocked) << strsignal(c.sig);
    }
    // Whatever ends a process by default is policed: none is left at its default while locked.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP || (sig >= 32 && sig < SIGRTMIN)) continue;
        const bool harmless = sig == SIGCHLD || sig == SIGURG || sig == SIGWINCH || sig == SIGCONT;
        if (!harmless) {
            EXPECT_NE(signalAction(sig, true), A::Default) << strsignal(sig);
        }
    }
}

TEST_F(Pty, TerminalGoneEndsTheProgram) {
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(master);
        Console con;
        Terminal t = open(con);
        t.setLocked(true);
        t.waitForKey(Forever);
        _exit(3);  // not reached: the hang-up ends the wait and the program
    }
    readUntil("\x1b[2J");
    ::close(master);
    master = -1;
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

TEST(SystemClock, LocalTimeAgreesWithTheSystem) {
    SystemClock clock;
    const std::time_t before = std::time(nullptr);
    const LocalTime t = clock.now();
    const std::time_t after = std::time(nullptr);
    std::tm lo{}, hi{};
    localtime_r(&before, &lo);
    localtime_r(&after, &hi);
    EXPECT_GE(t.year, lo.tm_year + 1900);
    EXPECT_LE(t.year, hi.tm_year + 1900);
    const int whole = t.hour * 3600 + t.minute * 60 + t.second;
    EXPECT_EQ(static_cast<int>(t.secondsSinceMidnight), whole);
    const int loSecs = lo.tm_hour * 3600 + lo.tm_min * 60 + lo.tm_sec;
    const int hiSecs = hi.tm_hour * 3600 + hi.tm_min * 60 + hi.tm_sec;
    if (loSecs <= hiSecs) {  // not across midnight
        EXPECT_GE(whole, loSecs);
        EXPECT_LE(whole, hiSecs);
        EXPECT_EQ(t.day, lo.tm_mday);
        EXPECT_EQ(t.month, lo.tm_mon + 1);
    }
}

TEST(SystemClock, SleepsUntilTheMonotonicDeadline) {
    SystemClock plain;
    const double deadline = plain.monotonic() + 0.02;
    plain.sleepUntil(deadline);
    EXPECT_GE(plain.monotonic(), deadline);

    double asked = 0;
    SystemClock pumped([&asked](double d) { asked = d; });
    pumped.sleepUntil(12.5);
    EXPECT_EQ(asked, 12.5) << "the terminal's pump does the waiting";
}

} // namespace
} // namespace quorl
