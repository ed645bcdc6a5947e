// The real terminal driven through a pseudo-terminal: raw mode and its restore, keys through the
// decoder, timed waits, floods, resize, frames that wait for a terminal that takes no output, and
// the reads that tell a hang-up from a Ctrl-D.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <termios.h>
#include <unistd.h>

#include "system/clock.h"
#include "system/terminal/terminal.h"
#include "pty_fixture.h"
#include "vterm_screen.h"

namespace quorl {
namespace {

using test::Pty;

TEST_F(Pty, RawWhileRunningCookedAfterAndTheScreenClearedFirst) {
    Console con;
    {
        Terminal t = open(con);
        termios raw{};
        tcgetattr(slave, &raw);
        EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
        EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
        EXPECT_FALSE(raw.c_oflag & OPOST);
        EXPECT_EQ(t.presentAndPoll(), "");  // a poll presents the first frame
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
    EXPECT_EQ(t.presentAndPoll(), "k") << "a byte typed before the takeover was taken as a key";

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
        while ((got = t.presentAndPoll()).empty())
            ASSERT_TRUE(t.waitForKey(monotonicSeconds() + 5));
        EXPECT_EQ(got, k);
    }
    EXPECT_EQ(t.presentAndPoll(), "");
}

TEST_F(Pty, WaitsEndAtTheDeadlineAndKeepKeys) {
    Console con;
    Terminal t = open(con);
    const double deadline = monotonicSeconds() + 0.05;
    EXPECT_FALSE(t.waitForKey(deadline));
    EXPECT_GE(monotonicSeconds(), deadline);

    type("a");
    // Once the byte has crossed the pseudo-terminal, a pump reads it but takes no keys.
    pollfd typed{slave, POLLIN, 0};
    ASSERT_EQ(::poll(&typed, 1, 5000), 1) << "the typed byte never reached the terminal";
    t.pumpUntil(monotonicSeconds() + 0.05);
    int unread = -1;
    ioctl(slave, FIONREAD, &unread);
    EXPECT_EQ(unread, 0) << "the sleep left the byte in the terminal";
    EXPECT_TRUE(t.waitForKey(monotonicSeconds()));
    EXPECT_EQ(t.presentAndPoll(), "a");

    // A lone Esc is decided by the decoder's timeout: the wait wakes for it.
    type("\x1b");
    ASSERT_TRUE(t.waitForKey(monotonicSeconds() + 5));
    EXPECT_EQ(t.presentAndPoll(), characterKey(code::Esc));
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
    for (Key k; !(k = t.presentAndPoll()).empty();) got.push_back(k);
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
        const Key k = t.presentAndPoll();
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
    t.presentCompletingTakeover();
    t.ringBell();
    readUntil("\a");
    const std::uint64_t rendered = t.framesRendered();
    for (int i = 0; i < 200000; ++i) t.presentCompletingTakeover();
    EXPECT_EQ(t.framesRendered(), rendered) << "frames worked out for an unchanged console";
    con.moveTo(1, 1);
    con.write("Z");
    t.presentCompletingTakeover();
    EXPECT_EQ(t.framesRendered(), rendered + 1) << "a change is drawn in one frame";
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
    EXPECT_EQ(t.presentAndPoll(), "a");

    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    raise(SIGCONT);
    t.pumpUntil(monotonicSeconds() + 0.05);
    EXPECT_FALSE(isCooked());
    t.ringBell();
    const std::string repaint = readUntil("\a");
    EXPECT_NE(repaint.find("\x1b[2J\x1b[3J"), std::string::npos);
    EXPECT_NE(repaint.find("shown"), std::string::npos);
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
            t.presentCompletingTakeover();
        }
        if (::write(master, "k", 1) != 1) _exit(10);
        if (!t.waitForKey(monotonicSeconds() + 5) || t.presentAndPoll() != "k") _exit(11);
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

} // namespace
} // namespace quorl
