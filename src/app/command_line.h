// What the command line asks for: run the lock (perhaps in another directory), play the sound
// once, or print the usage or the version and stop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorl {

// The outcome of reading the arguments. Unless `action` is Lock nothing may touch the terminal's
// modes or any file: the texts go to standard output and standard error and the program exits.
struct CommandLine {
    enum class Action { Lock, TestSound, Print };
    Action action = Action::Lock;
    int exitStatus = 0;
    std::vector<std::string> directories;  // from -C, to change to in this order
    std::string out;                       // for standard output
    std::string err;                       // for standard error
};

// The arguments after the program's name. None: lock here. -C DIR (also --directory DIR,
// --directory=DIR, -CDIR) any number of times, then at most one of --test-sound, -h/--help,
// -V/--version. Anything else: one line naming the first argument out of place, status 2.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// For main: reads argv, prints what the outcome holds, changes directory, plays the test sound
// and checks the locale; gives the exit status when the program must stop before the lock
// starts, nothing when it is to run. Every refusal comes before the terminal is touched.
std::optional<int> exitBeforeRunning(int argc, char** argv);

// One line on standard error when the locale's character set is not UTF-8, or nothing. Only
// LC_CTYPE is asked, and it is put back to "C" afterwards, so numbers, dates and everything else
// the program does stay as in the C locale.
std::optional<std::string> localeComplaint();

} // namespace quorl
