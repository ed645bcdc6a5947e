// The pseudo-terminal the terminal tests run the real terminal on: the slave as the program's
// terminal, the master as what the user types and sees, and a child on the same terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "system/terminal/terminal.h"

namespace quorl::test {

// A new pseudo-terminal: the master, as what the user types and sees, and the slave, a terminal
// that is no process's controlling one.
inline void openPty(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
}

// A pseudo-terminal of 100x30 for the program's terminal, and the modes it had before any
// takeover (cooked).
class Pty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(openPty(master, slave));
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

} // namespace quorl::test
