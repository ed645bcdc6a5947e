// The child that plays the sounds: how it is started apart from the program (default signal
// handling, no descriptor but its socket, a session of its own, death with the program), the
// messages it is sent, and the program's side, which sends without waiting and watches it.
#include "system/sound/sound_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <type_traits>
#include <fcntl.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/kernel_mask.h"
#include "system/clock.h"
#include "system/terminal/guard.h"

namespace quorl {

namespace {

constexpr char BeepKind = 'b';
constexpr char TuneKind = 't';
constexpr char Ready = '+';
constexpr std::size_t NoteBytes = 3 * sizeof(double);
constexpr std::size_t TuneHeader = 1 + sizeof(double);
constexpr std::size_t MaxMessage = TuneHeader + MaxRequestNotes * NoteBytes;
constexpr double AnswerSeconds = 1.0;
// A few tunes' worth; the kernel doubles it. A healthy child empties the queue between tunes.
constexpr int QueueBytes = 16384;
// The child's last beep (a quarter of a second) and its end, when the program is done.
constexpr int FinishMilliseconds = 500;
constexpr int ReapMilliseconds = 100;

bool within(double v, double most) { return v >= 0 && v <= most; }  // NaN is neither

void closeRange(unsigned first, unsigned last) {
    if (first > last || close_range(first, last, 0) == 0) return;
    const long most = std::min(sysconf(_SC_OPEN_MAX), 65536L);
    for (long fd = first; fd <= std::min<long>(last, most); ++fd) ::close(static_cast<int>(fd));
}

// Only the socket stays open (the terminal, the program's self-pipe and timer go); 0, 1 and 2
// lead to /dev/null, so a library that writes to them writes nowhere. Gives the socket.
int keepOnly(int fd) {
    const int kept = fd >= 3 ? fd : fcntl(fd, F_DUPFD, 3);
    if (kept < 0) _exit(1);
    closeRange(0, static_cast<unsigned>(kept) - 1);
    closeRange(static_cast<unsigned>(kept) + 1, ~0U);
    for (int i = 0; i < 3; ++i) ::open("/dev/null", O_RDWR);
    return kept;
}

// Every handler the program installed goes back to the default while all signals are held, so
// none of them (which hand the terminal back) can ever run in the child.
void defaultSignals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
}

void servePlaying(int fd, const std::function<std::unique_ptr<Voice>()>& open) {
    const std::unique_ptr<Voice> voice = open();
    if (!voice || ::send(fd, &Ready, 1, MSG_NOSIGNAL) != 1) return;
    SystemClock clock;
    std::string buffer(MaxMessage + 1, '\0');  // one byte more: a longer message is cut, refused
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the program is done, or gone
        const auto request = decodeSoundRequest({buffer.data(), static_cast<std::size_t>(n)});
        if (!request) continue;
        const bool played = request->beep ? voice->beep()
                                           : voice->play(request->notes, request->start, clock);
        if (!played) return;  // the device failed: the program hears of it as the child's end
    }
}

[[noreturn]] void serve(int fd, pid_t parent, const std::function<std::unique_ptr<Voice>()>& open) {
    defaultSignals();
    // Dies with the program however it ends: killed at its death, or at the socket's end.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    setsid();  // no controlling terminal: nothing the terminal signals reaches it
    fd = keepOnly(fd);
    std::set_terminate([] { _exit(2); });
    changeKernelMask(SIG_SETMASK, 0);
    try {
        servePlaying(fd, open);
    } catch (...) {
    }
    _exit(0);
}

// Made at the first sound, which a waiting lock never plays: its entries are marked cold.
class ChildVoice : public Voice {
public:
    ChildVoice(std::string name, pid_t pid, int fd) : name_(std::move(name)), pid_(pid), fd_(fd) {}
    // What is queued plays out: the end of the socket ends the child once it has played it.
    [[gnu::cold]] ~ChildVoice() override {
        if (fd_ >= 0 && running()) {
            ::shutdown(fd_, SHUT_WR);
            reap(FinishMilliseconds);
        }
        end();
    }
    ChildVoice(const ChildVoice&) = delete;
    ChildVoice& operator=(const ChildVoice&) = delete;

    // A child that has died or stopped is ended before a tune's clock starts, so that the next
    // voice plays the whole tune.
    [[gnu::cold]] bool ready() override { return running() || fail(); }

    [[gnu::cold]] bool play(const std::vector<Note>& notes, double start, Clock&) override {
        SoundRequest request;
        request.start = start;
        request.notes.assign(notes.begin(),
                             notes.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(notes.size(), MaxRequestNotes)));
        return deliver(encodeSoundRequest(request), true);
    }

    [[gnu::cold]] bool beep() override {
        return deliver(encodeSoundRequest(SoundRequest{true, 0, {}}), false);
    }

    std::string_view name() const override { return name_; }

    // The child's word that its voice opened, within a second; a child that says nothing in
    // that time, or ends first, is ended.
    bool answered() {
        const double until = monotonicSeconds() + AnswerSeconds;
        for (;;) {
            const double left = until - monotonicSeconds();
            pollfd pfd{fd_, POLLIN, 0};
            const int n = left > 0 ? ::poll(&pfd, 1, static_cast<int>(left * 1000) + 1) : 0;
            if (n < 0 && errno == EINTR) continue;
            char byte = 0;
            if (n > 0 && ::recv(fd_, &byte, 1, MSG_DONTWAIT) == 1 && byte == Ready) return true;
            end();
            return false;
        }
    }

private:
    // Never waits: a sound that finds the queue full is dropped. A tune is sent only once the
    // one before has had its whole length to play, and a child that reads takes each message
    // as it comes, so a tune that finds the last one still unread means that the child is
    // behind; two tunes in a row that find it so mean that it no longer reads. The queue's
    // being full would tell it only after a few dozen tunes of silence.
    bool deliver(const std::string& message, bool tune) {
        if (!running()) return fail();
        if (tune) {
            unreadTunes_ = unread() ? unreadTunes_ + 1 : 0;
            if (unreadTunes_ >= 2) return fail();
        }
        for (;;) {
            if (::send(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
                return true;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return fail();  // the child has gone
            return true;
        }
    }

    // Whether the child has left a message in its queue: the bytes sent that it has not read.
    bool unread() const {
        int bytes = 0;
        return ::ioctl(fd_, SIOCOUTQ, &bytes) == 0 && bytes > 0;
    }

    // Alive and not stopped. A child that has ended is reaped here; one that was stopped (which
    // is told once) is left to fail(). Never waits.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid_, &status, WNOHANG | WUNTRACED)) < 0 && errno == EINTR) {}
        if (r == 0) return true;
        // Reaped, or gone already (with SIGCHLD ignored the kernel reaps it itself).
        if (r < 0 || !WIFSTOPPED(status)) pid_ = -1;
        return false;
    }

    bool fail() {
        end();
        return false;
    }

    // Ends the child at once, stopped or not, and reaps it when it is gone within a tenth of
    // a second; one that takes longer (stuck in a device driver) is left to the system.
    void end() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        reap(ReapMilliseconds);
    }

    // Waits at most `ms` for the child's end, then reaps it if it has ended.
    void reap(int ms) {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        // Without process descriptors (before Linux 5.3), the socket's end tells the child's.
        pollfd pfd{pidfd >= 0 ? pidfd : fd_, POLLIN, 0};
        if (pfd.fd >= 0) ::poll(&pfd, 1, ms);
        if (pidfd >= 0) ::close(pidfd);
        if (waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
    }

    std::string name_;
    pid_t pid_;
    int fd_;
    int unreadTunes_ = 0;
};

} // namespace

// Notes travel as they lie in memory: both ends are the same program.
static_assert(sizeof(Note) == NoteBytes && std::is_trivially_copyable_v<Note>);

std::string encodeSoundRequest(const SoundRequest& request) {
    if (request.beep) return std::string(1, BeepKind);
    const std::size_t count = std::min(request.notes.size(), MaxRequestNotes);
    std::string out(TuneHeader + count * NoteBytes, TuneKind);
    std::memcpy(&out[1], &request.start, sizeof request.start);
    if (count) std::memcpy(&out[TuneHeader], request.notes.data(), count * NoteBytes);
    return out;
}

std::optional<SoundRequest> decodeSoundRequest(std::string_view m) {
    if (m.size() == 1 && m[0] == BeepKind) return SoundRequest{true, 0, {}};
    if (m.size() < TuneHeader || m.size() > MaxMessage || m[0] != TuneKind ||
        (m.size() - TuneHeader) % NoteBytes != 0)
        return std::nullopt;
    SoundRequest request;
    std::memcpy(&request.start, &m[1], sizeof request.start);
    request.notes.resize((m.size() - TuneHeader) / NoteBytes);
    if (!request.notes.empty())
        std::memcpy(request.notes.data(), &m[TuneHeader], m.size() - TuneHeader);
    if (!within(request.start, 1e12)) return std::nullopt;
    for (const Note& note : request.notes)
        if (!within(note.frequency, 1e6) || !within(note.sounding, 3600) ||
            !within(note.silent, 3600))
            return std::nullopt;
    return request;
}

std::unique_ptr<Voice> startChildVoice(std::string name,
                                       std::function<std::unique_ptr<Voice>()> open) {
    // No child before the guard is split off (it is at the first frame, before any tune): one
    // forked before it would be the guard's, with the page the guard shares. Where it cannot be
    // yet (the process limit), no sound child either: the tune takes the next voice.
    if (!guard::splitOffGuard()) return nullptr;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &QueueBytes, sizeof QueueBytes);
    // Every signal held across the fork: none may reach the child before the program's
    // handlers are put aside there. The program's own wait for them is this one call long.
    KernelMask before = 0;
    changeKernelMask(SIG_SETMASK, ~KernelMask{0}, &before);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        serve(fds[1], parent, open);
    }
    changeKernelMask(SIG_SETMASK, before);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return nullptr;
    }
    auto voice = std::make_unique<ChildVoice>(std::move(name), pid, fds[0]);
    if (!voice->answered()) return nullptr;
    return voice;
}

} // namespace quorl
