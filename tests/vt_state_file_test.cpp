// The hold's state file, what runs of the hold without root: the directory nobody else may
// write to, and the file whose lock is the hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "system/vt/state_file.h"
#include "temp_dir.h"

namespace quorl::vt {
namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A directory whose group or others may write could have its file replaced under root's lock:
// refused by its mode, and named with it; a link or a file in its place is refused too.
TEST(VtStateFile, StateDirectoryNobodyElseMayWrite) {
    test::TempDir temp;
    const struct {
        mode_t mode;
        bool opens;
    } cases[] = {{0700, true}, {0755, true}, {0750, true}, {0500, true},
                 {0770, false}, {0707, false}, {0720, false}, {0702, false}, {0777, false}};
    const std::string dir = temp.file("state");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        std::string why;
        const int fd = openStateDirectory(dir.c_str(), true, why);
        EXPECT_EQ(fd >= 0, c.opens) << why;
        if (fd >= 0) ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        if (!c.opens) {
            EXPECT_NE(why.find(std::string("has mode ") + mode), std::string::npos) << why;
        }
        ASSERT_EQ(::rmdir(dir.c_str()), 0);
    }
    std::string why;
    // Made when absent, for the user alone; without make an absent one is ENOENT, no more.
    int fd = openStateDirectory(dir.c_str(), true, why);
    ASSERT_GE(fd, 0) << why;
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(openStateDirectory(temp.file("absent").c_str(), false, why), -1);
    EXPECT_EQ(errno, ENOENT);
    // The parent missing (a system without /run) is named as what was found.
    EXPECT_EQ(openStateDirectory(temp.file("none/state").c_str(), true, why), -1);
    EXPECT_NE(why.find(temp.file("none") + " is missing)"), std::string::npos) << why;
    ASSERT_EQ(::symlink(dir.c_str(), temp.file("link").c_str()), 0);
    EXPECT_EQ(openStateDirectory(temp.file("link").c_str(), true, why), -1);
    EXPECT_NE(why.find("not a directory"), std::string::npos) << why;
    std::ofstream(temp.file("plain")) << "x";
    EXPECT_EQ(openStateDirectory(temp.file("plain").c_str(), true, why), -1);
    EXPECT_NE(why.find("not a directory"), std::string::npos) << why;
}

// A process that claims the state file in dir (writing `saved`), or only takes a name, and waits
// until it is killed. With forkHolder the claimer forks a child that shares its descriptor, as a
// lock run under a guard that took the hold shares it, and that child's pid comes back too.
struct Process {
    pid_t pid = -1;
    pid_t sharer = -1;
};

Process startProcess(int dir, int sysrq, bool claim, bool forkHolder) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        pid_t answer[2] = {-1, -1};
        if (claim) {
            const StateClaim held = claimState(dir, true);
            if (held.fd < 0 || !rewriteState(held.fd, HoldState{sysrq, ::getpid()})) _exit(1);
            if (forkHolder) {
                answer[1] = ::fork();
                if (answer[1] == 0) {
                    for (;;) ::pause();
                }
            }
        } else {
            ::prctl(PR_SET_NAME, "quorl");  // a process by the lock's name that holds nothing
        }
        answer[0] = ::getpid();
        if (::write(ready[1], answer, sizeof answer) != sizeof answer) _exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    pid_t answer[2] = {-1, -1};
    const bool told = ::read(ready[0], answer, sizeof answer) == sizeof answer;
    ::close(ready[0]);
    if (!told) return {pid, -1};
    return {answer[0], answer[1]};
}

// Killed, and gone: a child is waited for; any other process through a descriptor on it.
void kill(pid_t pid, bool child) {
    const int watch = child ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ::kill(pid, SIGKILL);
    if (child) {
        ::waitpid(pid, nullptr, 0);
        return;
    }
    ASSERT_GE(watch, 0);
    pollfd gone{watch, POLLIN, 0};
    EXPECT_EQ(::poll(&gone, 1, 10000), 1);
    ::close(watch);
}

// Claimed as the take and the release claim it: held, the line why not names the file's pid.
long holderSeen(int dir) {
    const StateClaim claim = claimState(dir, false);
    if (claim.fd >= 0) ::close(claim.fd);
    return claim.holder;
}

// Whether the vts are held is the kernel's lock on the file, whatever pid the file names:
// a living holder blocks, also when only the child it forked lives on; a killed one leaves its
// saved setting to the next claim; a running process by the lock's name that holds nothing
// blocks nothing.
TEST(VtStateFile, OnlyALivingHolderOfTheFileHoldsTheVts) {
    test::TempDir temp;
    std::string why;
    const int dir = openStateDirectory(temp.file("state").c_str(), true, why);
    ASSERT_GE(dir, 0) << why;
    const std::string file = temp.file("state/consoles");
    EXPECT_EQ(holderSeen(dir), -1);  // no file: nothing held, nothing made

    const Process holder = startProcess(dir, 438, true, true);
    ASSERT_GT(holder.sharer, 0);
    StateClaim refused = claimState(dir, true);
    EXPECT_EQ(refused.fd, -1);
    EXPECT_EQ(refused.holder, holder.pid);
    EXPECT_NE(refused.why.find("process " + std::to_string(holder.pid)), std::string::npos)
        << refused.why;
    kill(holder.pid, true);
    EXPECT_EQ(holderSeen(dir), holder.pid) << "the child that shares the hold lives on";
    kill(holder.sharer, false);

    // Both gone: claimed, and what they saved read back to be put back.
    StateClaim claim = claimState(dir, true);
    ASSERT_GE(claim.fd, 0) << claim.why;
    EXPECT_EQ(claim.left, (HoldState{438, holder.pid}));
    ASSERT_TRUE(rewriteState(claim.fd, stateAtTake(claim.left, 0, 1234)));
    EXPECT_EQ(readWhole(file), "sysrq 438\npid 0001234\n");
    ::close(claim.fd);

    // A running process named quorl, its pid in the file: the file is free all the same.
    const Process impostor = startProcess(dir, 0, false, false);
    ASSERT_GT(impostor.pid, 0);
    std::ofstream(file) << "sysrq 0\npid " << impostor.pid << "\n";
    claim = claimState(dir, false);
    EXPECT_GE(claim.fd, 0) << claim.why;
    EXPECT_EQ(claim.left, (HoldState{0, impostor.pid}));
    if (claim.fd >= 0) ::close(claim.fd);
    kill(impostor.pid, true);

    // A file that is not a plain one of this user's is never claimed.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    claim = claimState(dir, true);
    EXPECT_EQ(claim.fd, -1);
    EXPECT_NE(claim.why.find("not a plain file"), std::string::npos) << claim.why;
    ::close(dir);
}

} // namespace
} // namespace quorl::vt
