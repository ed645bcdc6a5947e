// The checks before the takeover: the rule of who may lock the terminal, and the counts of the
// descriptors and the memory the run needs, taken under lowered limits in forked children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/terminal/start_checks.h"
#include "system/terminal/tty_node.h"
#include "pty_fixture.h"

namespace quorl {
namespace {

// Each refusal names what it found, so that su -c is not taken for setsid nor the reverse.
TEST(KeyboardRefusal, OnlyTheForegroundOfTheControllingTerminalLocks) {
    const struct {
        const char* how;
        TerminalHolders holders;  // terminal's session, own session, foreground, own group, ctty
        const char* refusal;      // in the line, or nullptr when the lock may start
    } cases[] = {
        {"a foreground job", {100, 100, 120, 120, true}, nullptr},
        {"exec from the login shell", {100, 100, 100, 100, true}, nullptr},
        {"a background job (&, nohup)", {100, 100, 100, 120, true},
         "from the background: this process's group, 120, is not the terminal's foreground "
         "group (100;"},
        {"the foreground group gone (none)", {100, 100, -1, 120, true},
         "this process's group, 120, is not the terminal's foreground group (there is none;"},
        {"su -c or setsid: no controlling terminal", {-1, 130, -1, 130, false},
         "this process has no controlling terminal (its session, 130, was started without one"},
        {"another session's terminal", {-1, 130, -1, 130, true},
         "not its controlling terminal (this process's session, 130, has another)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const auto refusal = keyboardRefusal(c.holders);
        ASSERT_EQ(refusal.has_value(), c.refusal != nullptr) << refusal.value_or("");
        if (!refusal) continue;
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        EXPECT_EQ(refusal->find('\n'), std::string::npos) << *refusal;
    }
}

// The process's own state, as the kernel gives it: a terminal that is not its controlling one,
// and whether it has one at all (a child in a new session has none).
TEST(KeyboardRefusal, HoldersSeeANewSessionWithoutAControllingTerminal) {
    int master = -1, slave = -1;
    ASSERT_NO_FATAL_FAILURE(test::openPty(master, slave));
    const pid_t pid = fork();
    if (pid == 0) {
        if (setsid() < 0) _exit(3);
        const TerminalHolders holders = holdersOf(slave);
        _exit(holders.terminalSession == -1 && holders.ownSession == getpid() &&
                      !holders.controllingTerminal && keyboardRefusal(holders)
                  ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(slave);
    ::close(master);
}

// Runs body in a child under an open-file limit and gives what it exits with.
template <typename Body>
int underFileLimit(rlim_t limit, Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        close_range(3, ~0U, 0);
        const rlimit lowered{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) _exit(255);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

// The lowest free descriptors, counted up to what is wanted and all given back: counting twice
// gives the same, so nothing was kept. Only standard input, output and error stay open.
TEST(FreeDescriptors, CountsUpToTheLimitAndKeepsNone) {
    for (const int spare : {0, 1, 4, RunDescriptors - 1, RunDescriptors, RunDescriptors + 5}) {
        SCOPED_TRACE(spare);
        const int counted = underFileLimit(rlim_t(3 + spare), [] {
            const int first = freeDescriptors(RunDescriptors);
            return first == freeDescriptors(RunDescriptors) ? first : 200;
        });
        EXPECT_EQ(counted, std::min(spare, RunDescriptors));
    }
    EXPECT_TRUE(descriptorRefusal(RunDescriptors - 1).has_value());
    EXPECT_NE(descriptorRefusal(3)->find("and has 3 (ulimit -n)"), std::string::npos);
    EXPECT_FALSE(descriptorRefusal(RunDescriptors).has_value());
}

TEST(MemoryAvailable, FollowsTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is far above any address space limit";
#endif
    const pid_t pid = fork();
    if (pid == 0) {
        // A little over what is mapped now: a small block fits, the run's reserve does not.
        const rlimit lowered{rlim_t{64} << 20, rlim_t{64} << 20};
        const bool before = memoryAvailable(RunMemoryBytes);
        if (setrlimit(RLIMIT_AS, &lowered) != 0) _exit(255);
        const bool small = memoryAvailable(std::size_t{1} << 20);
        const bool huge = memoryAvailable(std::size_t{1} << 30);
        _exit(before && small && !huge ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(MemoryAvailable, TheRefusalNamesTheLimitsFound) {
    char line[200];
    memoryRefusal(line, sizeof line, rlim_t{6000} * 1024, RLIM_INFINITY);
    EXPECT_STREQ(line, "quorl: not enough memory to lock: 8 MiB of address space could not be "
                       "mapped (ulimit -v 6000, ulimit -d unlimited)\n");
    char small[16];
    memoryRefusal(small, sizeof small, RLIM_INFINITY, RLIM_INFINITY);
    EXPECT_STREQ(small, "quorl: not enou");  // cut, never written past
}

TEST(TtyNode, ClosedModeTakesOnlyTheWritesOfOthers) {
    EXPECT_EQ(closedMode(0620), 0600u);
    EXPECT_EQ(closedMode(0622), 0600u);
    EXPECT_EQ(closedMode(0666), 0644u);
    EXPECT_EQ(closedMode(0600), 0600u);
}

// /dev/tty is never the node found: its mode is everybody's. The pseudo-terminal behind it is.
TEST(TtyNode, APseudoTerminalIsFoundByItsOwnNode) {
    int master = -1, slave = -1;
    ASSERT_NO_FATAL_FAILURE(test::openPty(master, slave));
    const TtyNode node = ttyNodeOf(slave);
    EXPECT_EQ(node.fd, slave);
    EXPECT_FALSE(node.owned);
    const int null = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(ttyNodeOf(null).fd, -1);  // no terminal at all
    ::close(null);
    ::close(slave);
    ::close(master);
}

} // namespace
} // namespace quorl
