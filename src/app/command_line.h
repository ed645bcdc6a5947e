// What the command line asks for: run the lock (perhaps in another directory), play the sound
// once, or print the usage or the version and stop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// The outcome of reading the arguments. Unless `action` is Lock nothing may touch the terminal's
// modes or any file: the texts go to standard output and standard error and the program exits.
struct CommandLine {
    enum class Action { Lock, TestSound, ReleaseConsoles, Print };
    Action action = Action::Lock;
    bool allConsoles = false;              // -a, --all: every virtual console held while locked
    int exitStatus = 0;
    std::vector<std::string> directories;  // from -C, to change to in this order
    std::string out;                       // for standard output
    std::string err;                       // for standard error
};

// The arguments after the program's name. None: lock here. -C DIR (also --directory DIR,
// --directory=DIR, -CDIR) any number of times and at most one of --test-sound, -h/--help,
// -V/--version, --release-consoles, in any order; -a/--all anywhere; -- ends the options.
// Anything else (anything after --, too): one line naming the first argument out of place,
// status 2.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// For main: reads argv, prints what the outcome holds, changes directory and plays the test
// sound; gives the exit status when the program must stop before the lock starts, nothing when
// it is to run. Every refusal comes before the terminal is touched.
std::optional<int> exitBeforeRunning(int argc, char** argv);
// Whether the command line that exitBeforeRunning read asks to hold every virtual console
// (-a, --all).
bool asksForAllConsoles();

// The variable that decides the character set, LC_ALL before LC_CTYPE before LANG (the first
// one set and not empty), and the locale it names; `variable` is empty when none is set.
struct CharacterLocale {
    std::string variable;
    std::string name;
};
CharacterLocale characterLocale(const char* (*lookup)(const char* variable));

// Whether a locale name of the form language_TERRITORY.CODESET@modifier says UTF-8 (or utf8).
bool namesUtf8(std::string_view name);

// The screens are drawn in UTF-8 in any locale; the one line for after the run when the locale
// is another, so the glyphs may show wrong, naming the variable that decided, or nothing.
// `charset` is the locale's character set, nothing when it is not installed.
std::optional<std::string> localeNote(const CharacterLocale& locale,
                                      const std::optional<std::string>& charset);
// The same for the environment. Loads the locale's LC_CTYPE only when its name does not say
// UTF-8, and puts "C" back, so everything the program does stays as in the C locale.
std::optional<std::string> localeNote();

} // namespace quorl
