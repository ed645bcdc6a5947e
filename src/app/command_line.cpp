// Reads the command line: the conventional options, so that asking for help never locks the
// terminal, the directory to work in, the sound check, and a refusal of everything else.
#include "app/command_line.h"

#include <cstring>

#ifndef QUORL_VERSION
#error "QUORL_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace quorl {
namespace {

using Action = CommandLine::Action;

// The text is kept by hand beside the parser: parseCommandLine compares against its own literals,
// so a new or renamed option has to be changed in both places. The adjacent literals join into one
// string, so each line needs its own \n.
const char* const Usage =
    "Usage: quorl [-a] [-n] [-C DIR] [--test-sound] [--]\n"
    "       quorl --release-consoles\n"
    "       quorl -h | --help | -V | --version\n"
    "\n"
    "Locks this terminal until the unlock sequence is typed: two keys, one after\n"
    "the other, by default q and then w. With the timer off (the default) only\n"
    "the second key decides: any first key, then w, unlocks, the wrong first key\n"
    "counted; in the countdown both must be right. Three wrong keys, or a\n"
    "countdown that runs out, raise the alarm, which reads no key: it lasts until\n"
    "the terminal is closed or the program is killed from another terminal or\n"
    "login (kill -KILL; with --all on a machine of one console, a login over the\n"
    "network, or a reboot).\n"
    "After an unlock, y opens the settings editor.\n"
    "The lock screen's title, \"Quorl Ver-5\", is the screen's own text, not the\n"
    "version of this program: quorl --version prints that.\n"
    "\n"
    "Files, in the current directory (or DIR):\n"
    "  quorl.dat  the settings (texts, timer, unlock keys, colours)\n"
    "  log        one line for each unlock\n"
    "  log.alm    one line for each alarm\n"
    "\n"
    "  -a, --all            on a virtual console, lock them all: no switching to\n"
    "                       another, SysRq off, kernel messages kept off the screen\n"
    "                       (needs root)\n"
    "  -n, --new-console    lock a free virtual console of its own, with all of\n"
    "                       --all (which it implies), from a console, a remote\n"
    "                       shell or a service; the console that was in front\n"
    "                       comes back after the run. Refuses without a\n"
    "                       quorl.dat of its own (needs root)\n"
    "      --release-consoles  after a lock with --all was killed (SIGKILL), unlock\n"
    "                       switching and put SysRq back (as root, from elsewhere)\n"
    "  -C, --directory DIR  change to DIR first and keep the files there\n"
    "      --test-sound     play the alarm tune and a beep once, say which output\n"
    "                       played them (sound card, console speaker or terminal\n"
    "                       bell) and exit; no file is touched\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "  --                   end the options; the options may come in any order\n"
    "\n"
    "Any terminal size locks (80x25 shows the whole screen) and any locale: the\n"
    "screens are drawn in UTF-8, and after the run a line says so when the locale\n"
    "(LC_ALL, else LC_CTYPE, else LANG) is another. quorl refuses to start in the\n"
    "background (&, nohup) or without a controlling terminal (setsid).\n"
    "The manual: man quorl (in the source tree: man ./docs/quorl.1).\n";

// Starts from a fresh CommandLine, so directories and console flags gathered before the call are
// not carried into the result.
CommandLine stopWith(int status, std::string out, std::string err) {
    CommandLine line;
    line.action = Action::Print;
    line.exitStatus = status;
    line.out = std::move(out);
    line.err = std::move(err);
    return line;
}

// Shares status 2 with the missing directory of -C, and puts the argument into the message exactly
// as it was typed.
CommandLine refuse(const std::string& arg) {
    return stopWith(2, "", "quorl: unexpected argument '" + arg + "'; see quorl --help\n");
}

} // namespace

// One pass from left to right, and the first error returns at once, dropping what was gathered.
// Options that may be repeated are handled first and each ends in continue, so only the exclusive
// ones and unknown words reach the check of chosen. With no arguments the loop never runs and the
// action stays Lock.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool chosen = false;  // one of the options that say what to do has been seen
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // What follows is no option; and the program takes no other argument.
        if (arg == "--") {
            // Even a known option is refused here: "-- -a" names -a, while a final "--" is
            // accepted.
            if (i + 1 < args.size()) return refuse(args[i + 1]);
            break;
        }
        if (arg == "-C" || arg == "--directory") {
            // Must come before the ++i below, which would otherwise index past the end of args.
            if (i + 1 == args.size())
                return stopWith(2, "", "quorl: option '" + arg +
                                           "' needs a directory; see quorl --help\n");
            // Takes the next argument whatever it looks like, and steps over it: "-C -a" records a
            // directory named -a and leaves allConsoles false.
            line.directories.push_back(args[++i]);
            continue;
        }
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        if (arg.rfind("--directory=", 0) == 0) {
            line.directories.push_back(arg.substr(std::strlen("--directory=")));
            continue;
        }
        // A bare -C was taken above. The rest is used as it stands: "-Cwork" gives work, "-C=work"
        // gives =work.
        if (arg.size() > 2 && arg.rfind("-C", 0) == 0) {
            line.directories.push_back(arg.substr(2));
            continue;
        }
        if (arg == "-a" || arg == "--all") {
            line.allConsoles = true;
            continue;
        }
        if (arg == "-n" || arg == "--new-console") {
            // Sets both flags, so code that asks only about allConsoles covers a new console too.
            line.allConsoles = line.newConsole = true;
            continue;
        }
        const bool help = arg == "--help" || arg == "-h";
        const bool version = arg == "--version" || arg == "-V";
        const bool release = arg == "--release-consoles";
        // A second exclusive option is refused even when it repeats the first: "-h -h" stops at
        // the second one. Short options are not split, so "-an" is refused as a whole.
        if (chosen || !(help || version || release || arg == "--test-sound")) return refuse(arg);
        chosen = true;
        // Replaces the whole result but lets the loop go on, so "--help foo" still ends in the
        // refusal of foo with status 2.
        if (help) line = stopWith(0, Usage, "");
        else if (version) line = stopWith(0, std::string("quorl ") + QUORL_VERSION + "\n", "");
        else line.action = release ? Action::ReleaseConsoles : Action::TestSound;
    }
    return line;
}

} // namespace quorl
