// Spawning on a pty, and the one poll loop that reads all live children.
#include "child.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

std::vector<Child*> live;

// The user's name and home, from the environment or else the password database.
std::string userField(const char* variable, bool home) {
    if (const char* v = std::getenv(variable); v && *v) return v;
    const passwd* pw = getpwuid(getuid());
    return pw ? (home ? pw->pw_dir : pw->pw_name) : "";
}

// A fixed, small environment, the same for every child: the terminal type and locale on every
// machine, and USER and HOME as in any login session (without USER vlock looks the user up in
// the password database, which costs it memory). vlock-main started directly gets the messages
// its script front end would have exported; they mean nothing to quorl.
std::vector<std::string> childEnvironment() {
    static const std::vector<std::string> env = [] {
        const std::string prompt = "Please press [ENTER] to unlock.";
        return std::vector<std::string>{
            "TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
            "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME=" + userField("HOME", true), "USER=" + userField("USER", false),
            "VLOCK_CURRENT_MESSAGE=\033[H\033[JThis TTY is now locked.\n" + prompt,
            "VLOCK_ALL_MESSAGE=\033[H\033[JThe entire console display is now completely "
            "locked.\nYou will not be able to switch to another virtual console.\n" + prompt};
    }();
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

[[noreturn]] void becomeChild(int slave, const std::string& dir, std::vector<std::string> argv,
                              std::vector<std::string> env) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    if (chdir(dir.c_str()) != 0) _exit(126);
    auto args = pointers(argv);
    auto envp = pointers(env);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

} // namespace

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Child::Child(const std::vector<std::string>& argv, const std::string& dir, int cols, int rows) {
    int slave = -1;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error("openpty failed");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    const std::vector<std::string>& env = childEnvironment();  // built before the fork
    started_ = now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) becomeChild(slave, dir, argv, env);
    close(slave);
    live.push_back(this);
}

// SIGKILL: a lock ignores the polite signals, and nothing it would do on the way out matters.
Child::~Child() {
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(master_);
}

std::string Child::text() const {
    std::string all;
    all.reserve(total_);
    for (const Chunk& c : chunks_) all += c.bytes;
    return all;
}

double Child::type(std::string_view bytes) {
    const double at = now();
    [[maybe_unused]] const ssize_t w = ::write(master_, bytes.data(), bytes.size());
    return at;
}

bool Child::drain() {
    if (gone_) return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            chunks_.push_back({now(), std::string(buf, static_cast<std::size_t>(n))});
            total_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        gone_ = true;  // EIO: the child closed its side
        return false;
    }
}

void pumpUntil(double deadline, const std::function<bool()>& done) {
    for (;;) {
        if (done && done()) return;
        const double left = deadline - now();
        if (left <= 0) return;
        std::vector<pollfd> fds;
        std::vector<Child*> polled;
        for (Child* c : live) {
            if (c->gone()) continue;
            fds.push_back({c->master(), POLLIN, 0});
            polled.push_back(c);
        }
        const int ms = static_cast<int>(std::ceil(std::min(left, 3600.0) * 1000));
        if (::poll(fds.data(), fds.size(), ms) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) polled[i]->drain();
    }
}

bool waitQuietAfter(Child& child, const std::vector<std::string>& markers, double quiet,
                    double deadline) {
    auto hasAll = [&] {
        const std::string all = child.text();
        return std::all_of(markers.begin(), markers.end(),
                           [&](const std::string& m) { return all.find(m) != std::string::npos; });
    };
    while (!hasAll()) {
        if (now() >= deadline || child.gone()) return false;
        const std::size_t before = child.bytesSeen();
        pumpUntil(deadline, [&] { return child.bytesSeen() != before || child.gone(); });
    }
    for (;;) {
        const std::size_t before = child.bytesSeen();
        const double until = child.lastByteAt() + quiet;
        pumpUntil(std::min(until, deadline), [&] { return child.bytesSeen() != before; });
        if (child.bytesSeen() == before) return now() >= until;
    }
}

} // namespace bench
