// The program's entry: checks what the lock needs, wires the real platform together, runs the
// lock and hands the terminal back on every way out.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/command_line.h"
#include "app/driver.h"
#include "platform/posix_files.h"
#include "platform/program_stack.h"
#include "platform/sound/sound_output.h"
#include "platform/system_clock.h"
#include "platform/system_random.h"
#include "platform/terminal/console_hold.h"
#include "platform/terminal/start_checks.h"
#include "platform/terminal/terminal.h"

namespace {

bool refuse(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return false;
}

// Fails before the terminal is touched when the run could not hold it to the end: no terminal,
// one that another process group reads, or too few descriptors for the files and the sound.
bool terminalHeld(const std::optional<quorl::TerminalDevice>& device) {
    if (!device) return refuse("quorl needs a terminal to run in");
    if (const auto refusal = quorl::keyboardRefusal(quorl::holdersOf(device->in)))
        return refuse(*refusal);
    return true;
}

quorl::RunEnd run(quorl::Terminal& terminal, quorl::Console& console) {
    quorl::SystemClock clock([&terminal](double deadline) { terminal.pumpUntil(deadline); });
    quorl::SystemRandom random;
    quorl::PosixFiles files;
    auto sound = quorl::makeSound(clock, [&terminal] { terminal.ringBell(); },
                                  terminal.outputFd());
    quorl::Platform platform{console, terminal, clock, random, *sound, files, terminal};
    quorl::RunEnd end = quorl::runProgram(platform);
    sound.reset();  // a beep still sounding ends before the terminal is handed back
    return end;
}

// After the restore, so the lines stand below what the terminal shows.
int reportEnd(const quorl::RunEnd& end) {
    for (const std::string& note : end.notes) std::fprintf(stderr, "quorl: %s\n", note.c_str());
    if (const auto note = quorl::localeNote()) std::fprintf(stderr, "%s\n", note->c_str());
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

static int lockAndRun(int argc, char** argv) {
    // Before the first allocation: without memory not even a failure could be thrown.
    if (!quorl::memoryAvailable(quorl::RunMemoryBytes)) {
        std::fputs("quorl: not enough memory to lock (ulimit -v)\n", stderr);
        return 1;
    }
    // Options first: asking for help must never lock the terminal or open a file.
    if (const auto status = quorl::exitBeforeRunning(argc, argv)) return *status;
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
    if (quorl::asksForAllConsoles() && !quorl::consolehold::takeOrSayWhy(device->out)) return 1;
    std::set_terminate([] {
        quorl::Terminal::emergencyRestore();
        std::abort();
    });
    const char* term = std::getenv("TERM");
    quorl::Console console;
    // Taken over locked, as the program begins: no moment of the start leaves a signal from
    // another process able to end it.
    std::optional<quorl::Terminal> terminal;
    try {
        terminal.emplace(console, *device, size, quorl::colourStyleFor(term ? term : ""), true);
        const quorl::RunEnd end = run(*terminal, console);
        terminal->finish();
        return reportEnd(end);
    } catch (const std::exception& e) {
        if (terminal) terminal->finish();
        std::fprintf(stderr, "quorl: %s\n", e.what());
        return 1;
    }
}

// Before anything else: a start under a tiny stack limit must not overflow its stack at the
// first key or sound.
int main(int argc, char** argv) { return quorl::runWithStackRoom(lockAndRun, argc, argv); }
