// What the command line asks for: run the lock (perhaps in another directory), play the sound
// once, or print the usage or the version and stop. It only reads the arguments: main does what
// they ask.
#pragma once

#include <string>
#include <vector>

namespace quorl {

// The outcome of reading the arguments. Unless `action` is Lock nothing may touch the terminal's
// modes or any file: the texts go to standard output and standard error and the program exits.
struct CommandLine {
    enum class Action { Lock, TestSound, ReleaseConsoles, Print };
    Action action = Action::Lock;
    bool allConsoles = false;              // -a, --all: every virtual console held while locked
    bool newConsole = false;               // -n, --new-console: a free console of its own (and -a)
    int exitStatus = 0;
    std::vector<std::string> directories;  // from -C, to change to in this order
    std::string out;                       // for standard output
    std::string err;                       // for standard error
};

// The arguments after the program's name. None: lock here. -C DIR (also --directory DIR,
// --directory=DIR, -CDIR) any number of times and at most one of --test-sound, -h/--help,
// -V/--version, --release-consoles, in any order; -a/--all and -n/--new-console (which implies
// --all) anywhere; -- ends the options.
// Anything else (anything after --, too): one line naming the first argument out of place,
// status 2.
CommandLine parseCommandLine(const std::vector<std::string>& args);

} // namespace quorl
