// The program's entry: checks the terminal, wires the real platform together, runs the lock and
// hands the terminal back on every way out.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/command_line.h"
#include "app/driver.h"
#include "platform/posix_files.h"
#include "platform/program_stack.h"
#include "platform/sound/sound_output.h"
#include "platform/system_clock.h"
#include "platform/system_random.h"
#include "platform/terminal/terminal.h"

namespace {

// Fails before any file is touched when there is no terminal or it is too small.
bool terminalUsable(const std::optional<quorl::TerminalDevice>& device,
                    std::optional<quorl::TerminalSize>& size) {
    if (!device) {
        std::fputs("quorl needs a terminal to run in\n", stderr);
        return false;
    }
    size = quorl::querySize(device->out);
    if (!size) {
        std::fputs("quorl cannot tell the size of this terminal\n", stderr);
        return false;
    }
    if (const auto complaint = quorl::sizeComplaint(*size)) {
        std::fprintf(stderr, "%s\n", complaint->c_str());
        return false;
    }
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
    // Options first: asking for help must never lock the terminal or open a file.
    if (const auto status = quorl::exitBeforeRunning(argc, argv)) return *status;
    const auto device = quorl::openTerminalDevice();
    std::optional<quorl::TerminalSize> size;
    if (!terminalUsable(device, size)) return 1;
    std::set_terminate([] {
        quorl::Terminal::emergencyRestore();
        std::abort();
    });
    const char* term = std::getenv("TERM");
    quorl::Console console;
    // Taken over locked, as the program begins: no moment of the start leaves a signal from
    // another process able to end it.
    quorl::Terminal terminal(console, *device, *size, quorl::colourStyleFor(term ? term : ""),
                             true);
    try {
        const quorl::RunEnd end = run(terminal, console);
        terminal.finish();
        // After the restore, so the line stands below what the terminal shows.
        if (!end.message.empty()) std::fprintf(stderr, "quorl: %s\n", end.message.c_str());
        return end.status;
    } catch (const std::exception& e) {
        terminal.finish();
        std::fprintf(stderr, "quorl: %s\n", e.what());
        return 1;
    }
}

// Before anything else: a start under a tiny stack limit must not overflow its stack at the
// first key or sound.
int main(int argc, char** argv) { return quorl::runWithStackRoom(lockAndRun, argc, argv); }
