// Reads the command line: the two conventional options, so that asking for help never locks the
// terminal, and a refusal of everything else.
#include "app/command_line.h"

#include <cstdio>

#ifndef QUORL_VERSION
#error "QUORL_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace quorl {
namespace {

const char* const Usage =
    "Usage: quorl [--help | --version]\n"
    "\n"
    "Locks this terminal until the unlock sequence is typed: two keys, one after\n"
    "the other, by default q and then w. Three wrong keys, or a countdown that\n"
    "runs out, raise the alarm, which only ends when the machine is restarted.\n"
    "After an unlock, y opens the settings editor.\n"
    "\n"
    "Files, in the current directory:\n"
    "  quorl.dat  the settings (texts, timer, unlock keys, colours)\n"
    "  log        one line for each unlock\n"
    "  log.alm    one line for each alarm\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The manual: man quorl (in the source tree: man ./docs/quorl.1).\n";

CommandLine stopWith(int status, std::string out, std::string err) {
    return CommandLine{false, status, std::move(out), std::move(err)};
}

CommandLine refuse(const std::string& arg) {
    return stopWith(2, "", "quorl: unexpected argument '" + arg + "'; see quorl --help\n");
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) return CommandLine{};
    const std::string& first = args[0];
    if (first != "--help" && first != "--version") return refuse(first);
    if (args.size() > 1) return refuse(args[1]);
    if (first == "--help") return stopWith(0, Usage, "");
    return stopWith(0, std::string("quorl ") + QUORL_VERSION + "\n", "");
}

std::optional<int> exitBeforeRunning(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const CommandLine line = parseCommandLine(args);
    if (line.run) return std::nullopt;
    std::fputs(line.out.c_str(), stdout);
    std::fputs(line.err.c_str(), stderr);
    return line.exitStatus;
}

} // namespace quorl
