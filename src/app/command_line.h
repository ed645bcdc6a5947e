// What the command line asks for: run the lock, or print the usage or the version and stop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorl {

// The outcome of reading the arguments. When `run` is false nothing may touch the terminal or
// any file: the texts go to standard output and standard error and the program exits.
struct CommandLine {
    bool run = true;
    int exitStatus = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// The arguments after the program's name. None: run. "--help" or "--version" alone: the text and
// status 0. Anything else: one line naming the first argument out of place, status 2.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// For main: reads argv and prints what the outcome holds; gives the exit status when the program
// must stop before the lock starts, nothing when it is to run.
std::optional<int> exitBeforeRunning(int argc, char** argv);

} // namespace quorl
