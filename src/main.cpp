// The program's entry: does what the command line asks, wires the real platform together
// (terminal, clock, random numbers, files, sound), runs the lock and hands the terminal back on
// every way out.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <unistd.h>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/own_settings.h"
#include "app/run_notes.h"
#include "app/sound_check.h"
#include "system/posix_files.h"
#include "system/program_stack.h"
#include "system/service_notify.h"
#include "system/sound/sound_output.h"
#include "system/clock.h"
#include "system/locale.h"
#include "system/random.h"
#include "system/terminal/guard.h"
#include "system/terminal/start_checks.h"
#include "system/terminal/terminal.h"
#include "system/vt/hold.h"
#include "system/vt/new_vt.h"
#include "system/vt/release_left.h"

namespace {

using Action = quorl::CommandLine::Action;

// What is marked cold below runs only when asked for, never on the way to the lock screen
// (src/cold_code.ld).

// The arguments after the program's name; none when a caller passed not even the name.
std::vector<std::string> argumentsOf(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

bool refuse(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return false;
}

// Writes both texts; a failed write on standard output (a full disk, a closed descriptor) is a
// failure of the program, reported on standard error, as the standard tools do.
[[gnu::cold]] int printAndStop(const std::string& out, const std::string& err, int status) {
    if (!out.empty()) {
        std::fputs(out.c_str(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            const int error = errno;
            std::fprintf(stderr, "quorl: write error on standard output: %s\n",
                         std::strerror(error));
            return 1;
        }
    }
    std::fputs(err.c_str(), stderr);
    return status;
}

// Where a relative directory was looked for (" in /home/me"), since with several -C it is not
// plain; nothing for an absolute one, or when the current directory cannot be told.
std::string lookedIn(const std::string& dir) {
    if (!dir.empty() && dir.front() == '/') return "";
    const std::string cwd = quorl::currentDirectory();
    return cwd == "." ? "" : " in " + cwd;
}

[[gnu::cold]] int refuseDirectory(const std::string& dir, int error) {
    return printAndStop("", quorl::printableLine("quorl: cannot change to directory '" + dir +
                                                 "'" + lookedIn(dir) + ": " +
                                                 std::strerror(error)) +
                                "\n", 2);
}

// Each -C relative to the one before, as make, git and tar take it; the status 2 at the first
// that fails.
std::optional<int> changeDirectories(const std::vector<std::string>& directories) {
    for (const std::string& dir : directories)
        if (::chdir(dir.c_str()) != 0) return refuseDirectory(dir, errno);
    return std::nullopt;
}

// --test-sound through the real outputs: the sound card, the console speaker of the terminal
// this runs on, or its bell. The terminal is only written the bell; no file is opened.
[[gnu::cold]] int testSound() {
    const auto device = quorl::openTerminalDevice();
    const int fd = device ? device->out : -1;
    quorl::SystemClock clock;
    // A bell that cannot be written is not heard; the check has nothing better to offer then.
    auto ring = [fd] {
        if (fd >= 0 && ::write(fd, "\a", 1) < 0) return;
    };
    auto sound = quorl::makeSound(clock, ring, fd);
    // Without a terminal no bell is written anywhere. Told from the terminal, not from the
    // rings, so it holds wherever the outputs do their work.
    const quorl::SoundCheckResult check = quorl::playSoundCheck(*sound, fd >= 0);
    sound.reset();  // the beep plays out before the program says it is done
    if (device && device->owned) ::close(device->in);
    if (check.played) return printAndStop(check.line + "\n", "", 0);
    return printAndStop("", check.line + "\n", 1);
}

// The hold a killed lock left, then the vt it took: in front again and freed.
[[gnu::cold]] int releaseConsoles() {
    const quorl::ReleaseReport hold = quorl::reportHoldReleased(quorl::vt::releaseLeftHold());
    std::fputs(hold.lines.c_str(), stderr);
    if (hold.status != 0) return hold.status;
    const quorl::ReleaseReport vt = quorl::reportNewVtReleased(quorl::vt::newvt::releaseLeft());
    std::fputs(vt.lines.c_str(), stderr);
    return vt.status;
}

// What the command line asks besides the lock, all of it before the terminal is touched: the
// exit status when the program stops here, nothing when it goes on to lock.
std::optional<int> stopBeforeLocking(const quorl::CommandLine& line) {
    if (line.action == Action::Print) return printAndStop(line.out, line.err, line.exitStatus);
    if (const auto status = changeDirectories(line.directories)) return status;
    if (line.action == Action::TestSound) return testSound();
    if (line.action == Action::ReleaseConsoles) return releaseConsoles();
    return std::nullopt;
}

// --new-console: the settings the owner saved, then a console of the lock's own, before the
// terminal is opened (it is the console taken then).
[[gnu::cold]] bool newConsoleTaken() {
    quorl::PosixFiles files;
    if (const auto refusal = quorl::builtInSettingsRefusal(files, quorl::currentDirectory()))
        return refuse(*refusal);
    return quorl::vt::newvt::takeOrSayWhy();
}

// Fails before the terminal is touched when the run could not hold it to the end: no terminal,
// one that another process group reads, or too few descriptors for the files and the sound.
bool terminalHeld(const std::optional<quorl::TerminalDevice>& device) {
    if (!device) return refuse("quorl needs a terminal to run in");
    if (const auto refusal = quorl::keyboardRefusal(quorl::holdersOf(device->in)))
        return refuse(*refusal);
    return true;
}

// The lock on the real terminal, telling the guard the lock state and progress as they change.
// Locked in the page before the terminal's signals follow, unlocked after them: a death between
// the two leaves the guard the stricter of the two.
class GuardedTerminalLock final : public quorl::TerminalLock {
public:
    GuardedTerminalLock(quorl::Terminal& terminal, quorl::guard::Page& page)
        : terminal_(terminal), page_(page) {}
    void setLocked(bool locked) override {
        if (locked) quorl::guard::publishLocked(page_, true);
        terminal_.setLocked(locked);
        if (!locked) quorl::guard::publishLocked(page_, false);
    }
    void present() override { terminal_.presentCompletingTakeover(); }
    void keep(const quorl::LockProgress& progress) override {
        quorl::guard::publish(page_, progress);
    }

private:
    quorl::Terminal& terminal_;
    quorl::guard::Page& page_;
};

// The real platform around the terminal already taken over: the clock's pump is the terminal's,
// so keys typed meanwhile are kept and a resize repaints.
quorl::RunEnd run(quorl::Terminal& terminal, quorl::Console& console,
                  const quorl::guard::Start& start) {
    quorl::SystemClock clock([&terminal](double deadline) { terminal.pumpUntil(deadline); });
    quorl::SystemRandom random;
    quorl::PosixFiles files;
    auto sound = quorl::makeSound(clock, [&terminal] { terminal.ringBell(); },
                                  terminal.outputFd());
    GuardedTerminalLock terminalLock(terminal, *start.page);
    quorl::Platform platform{console, terminal, clock, random, *sound, files, terminalLock};
    quorl::RunEnd end = quorl::runProgram(platform, start.resume);
    sound.reset();  // a beep still sounding ends before the terminal is handed back
    return end;
}

// No page or no process for the guard (memory or the process limit): refused, the consoles of
// --all given back, before the terminal is touched.
[[gnu::cold]] int refuseGuard() {
    quorl::vt::hold::release();
    std::fputs("quorl: no process could be started for the lock\n", stderr);
    return 1;
}

// After the restore, so the lines stand below what the terminal shows.
int reportEnd(const quorl::RunEnd& end) {
    for (const std::string& note : end.notes) std::fprintf(stderr, "quorl: %s\n", note.c_str());
    if (const auto note = quorl::environmentLocaleNote()) std::fprintf(stderr, "%s\n", note->c_str());
    return end.status;
}

} // namespace

// The C++ runtime's default terminate handler names the exception's type, for which it links in
// a demangler that is a quarter of the program's code. main() installs the handler that matters
// before the terminal is touched; until then this one, without the name, is enough.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::fputs("quorl: terminate called\n", stderr);
    std::abort();
}
} // namespace __gnu_cxx

// The lock's own process, once its guard has forked it off: the only code of the start that a
// lock started again runs, kept apart from the checks before it, which only the guard has run
// and which a waiting lock's code therefore never holds.
[[gnu::noinline]] static int lockTerminal(const quorl::CommandLine& line,
                                   const quorl::TerminalDevice& device,
                                   quorl::TerminalSize size, const quorl::guard::Start& start) {
    std::set_terminate([] {
        quorl::Terminal::emergencyRestore();
        std::abort();
    });
    // A console taken is a Linux console, whatever TERM the service or the remote shell has.
    const char* term = line.newConsole ? "linux" : std::getenv("TERM");
    quorl::Console console;
    // Taken over locked, as the program begins: no moment of the start leaves a signal from
    // another process able to end it.
    std::optional<quorl::Terminal> terminal;
    try {
        terminal.emplace(console, device, size, quorl::colourStyleFor(term ? term : ""), true);
        const quorl::RunEnd end = run(*terminal, console, start);
        terminal->finish();
        return reportEnd(end);
    } catch (const std::exception& e) {
        if (terminal) terminal->finish();
        std::fprintf(stderr, "quorl: %s\n", e.what());
        return 1;
    }
}

// What the checks and holds of the start give the lock.
struct Prepared {
    quorl::CommandLine line;
    quorl::TerminalDevice device;
    quorl::TerminalSize size;
};

// The start up to the guard: what the command line asks, the checks and the holds; the run's
// exit status when it ends there. It runs in the guard alone, before the fork, so it goes with
// the cold code by its section name: marked cold, it would make the compiler take the path of
// the start that calls it, and the whole lock's with it, for cold as well (src/cold_code.ld).
[[gnu::noinline]] [[gnu::section(".text.unlikely.start")]] static std::optional<int>
prepareLock(int argc, char** argv, std::optional<Prepared>& out) {
    // Before the first allocation: without memory not even a failure could be thrown.
    if (!quorl::memoryAvailable(quorl::RunMemoryBytes)) {
        rlimit address{RLIM_INFINITY, RLIM_INFINITY}, data{RLIM_INFINITY, RLIM_INFINITY};
        ::getrlimit(RLIMIT_AS, &address);
        ::getrlimit(RLIMIT_DATA, &data);
        char line[200];
        quorl::memoryRefusal(line, sizeof line, address.rlim_cur, data.rlim_cur);
        std::fputs(line, stderr);
        return 1;
    }
    // Options first: asking for help must never lock the terminal or open a file.
    const quorl::CommandLine line = quorl::parseCommandLine(argumentsOf(argc, argv));
    if (const auto status = stopBeforeLocking(line)) return status;
    quorl::servicenotify::takeFromEnvironment();
    if (line.newConsole && !newConsoleTaken()) return 1;
    // Counted before the terminal is opened, which is one of them.
    if (const auto refusal =
            quorl::descriptorRefusal(quorl::freeDescriptors(quorl::RunDescriptors))) {
        refuse(*refusal);
        return 1;
    }
    const auto device = quorl::openTerminalDevice();
    if (!terminalHeld(device)) return 1;
    // A terminal that reports no size (a serial line) is taken as the console's own.
    const quorl::TerminalSize size =
        quorl::querySize(device->out).value_or(quorl::TerminalSize{quorl::Console::Cols,
                                                                   quorl::Console::Rows});
    // With --all, every console held before the terminal is touched, or the one line why not.
    if (line.allConsoles && !quorl::vt::hold::takeOrSayWhy(device->out)) return 1;
    if (line.newConsole && !quorl::vt::newvt::bringToFront()) {
        quorl::vt::hold::release();
        return 1;
    }
    out.emplace(Prepared{line, *device, size});
    return std::nullopt;
}

// A run whose lock ended while its guard waited in the small program: the guard again, from
// where it was (the checks and holds of the start are behind it), and a new lock when it is
// locked still. Not a handoff: the arguments as any other.
[[gnu::cold, gnu::noinline]] static std::optional<int> resumeGuard(int argc, char** argv) {
    quorl::guard::Resumed resumed;
    if (!quorl::guard::resume(argc, argv, resumed)) return std::nullopt;
    const quorl::TerminalDevice device{resumed.in, resumed.out, resumed.owned};
    const quorl::TerminalSize size =
        quorl::querySize(device.out).value_or(quorl::TerminalSize{quorl::Console::Cols,
                                                                  quorl::Console::Rows});
    return lockTerminal(quorl::CommandLine{}, device, size, resumed.start);
}

static int lockAndRun(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], quorl::guard::ResumeArgument) == 0)
        if (const auto status = resumeGuard(argc, argv)) return *status;
    std::optional<Prepared> prepared;
    if (const auto status = prepareLock(argc, argv, prepared)) return *status;
    // From here on this is the lock's process; the one the shell waits for stays behind as its
    // guard and starts it again should it die while locked.
    quorl::guard::Start start;
    if (!quorl::guard::hold(prepared->device.in, prepared->device.out,
                                prepared->device.owned, start)) return refuseGuard();
    return lockTerminal(prepared->line, prepared->device, prepared->size, start);
}

// Before anything else: a start under a tiny stack limit must not overflow its stack at the
// first key or sound.
int main(int argc, char** argv) { return quorl::runWithStackRoom(lockAndRun, argc, argv); }
