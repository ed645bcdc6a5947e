// Reads the command line: the conventional options, so that asking for help never locks the
// terminal, the directory to work in, the sound check, and a refusal of everything else.
#include "app/command_line.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "app/run_notes.h"
#include "app/sound_check.h"
#include "platform/terminal/console_hold.h"

#ifndef QUORL_VERSION
#error "QUORL_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace quorl {
namespace {

using Action = CommandLine::Action;

bool allConsolesAsked = false;  // what the command line exitBeforeRunning read says

const char* const Usage =
    "Usage: quorl [-a] [-C DIR] [--test-sound] [--]\n"
    "       quorl --release-consoles\n"
    "       quorl -h | --help | -V | --version\n"
    "\n"
    "Locks this terminal until the unlock sequence is typed: two keys, one after\n"
    "the other, by default q and then w. Three wrong keys, or a countdown that\n"
    "runs out, raise the alarm, which no key ends: it lasts until the terminal is\n"
    "closed or the program is killed from another terminal.\n"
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

CommandLine stopWith(int status, std::string out, std::string err) {
    CommandLine line;
    line.action = Action::Print;
    line.exitStatus = status;
    line.out = std::move(out);
    line.err = std::move(err);
    return line;
}

CommandLine refuse(const std::string& arg) {
    return stopWith(2, "", "quorl: unexpected argument '" + arg + "'; see quorl --help\n");
}

// Writes both texts; a failed write on standard output (a full disk, a closed descriptor) is a
// failure of the program, reported on standard error, as the standard tools do.
int finish(const std::string& out, const std::string& err, int status) {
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
    char* const cwd = ::getcwd(nullptr, 0);
    const std::string where = cwd ? std::string(" in ") + cwd : std::string();
    std::free(cwd);
    return where;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool chosen = false;  // one of the options that say what to do has been seen
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // What follows is no option; and the program takes no other argument.
        if (arg == "--") {
            if (i + 1 < args.size()) return refuse(args[i + 1]);
            break;
        }
        if (arg == "-C" || arg == "--directory") {
            if (i + 1 == args.size())
                return stopWith(2, "", "quorl: option '" + arg +
                                           "' needs a directory; see quorl --help\n");
            line.directories.push_back(args[++i]);
            continue;
        }
        if (arg.rfind("--directory=", 0) == 0) {
            line.directories.push_back(arg.substr(std::strlen("--directory=")));
            continue;
        }
        if (arg.size() > 2 && arg.rfind("-C", 0) == 0) {
            line.directories.push_back(arg.substr(2));
            continue;
        }
        if (arg == "-a" || arg == "--all") {
            line.allConsoles = true;
            continue;
        }
        const bool help = arg == "--help" || arg == "-h";
        const bool version = arg == "--version" || arg == "-V";
        const bool release = arg == "--release-consoles";
        if (chosen || !(help || version || release || arg == "--test-sound")) return refuse(arg);
        chosen = true;
        if (help) line = stopWith(0, Usage, "");
        else if (version) line = stopWith(0, std::string("quorl ") + QUORL_VERSION + "\n", "");
        else line.action = release ? Action::ReleaseConsoles : Action::TestSound;
    }
    return line;
}

CharacterLocale characterLocale(const char* (*lookup)(const char* variable)) {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = lookup(variable); value && *value) return {variable, value};
    return {};
}

bool namesUtf8(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    std::string codeset;
    for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1))
        if (c != '-') codeset += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return codeset == "utf8";
}

std::optional<std::string> localeNote(const CharacterLocale& locale,
                                      const std::optional<std::string>& charset) {
    if (charset == "UTF-8") return std::nullopt;
    const std::string named = locale.variable.empty()
                                  ? "none of LC_ALL, LC_CTYPE and LANG is set (the C locale)"
                                  : locale.variable + " names '" + locale.name + "'";
    const std::string which = charset ? "whose character set is " + *charset
                                      : "which is not installed here";
    // The name comes from the environment: a control sequence in it must not reach the terminal.
    return printableLine("quorl drew its screens in UTF-8, but " + named + ", " + which +
                         ": for the right glyphs set a UTF-8 locale, such as LC_ALL=C.UTF-8");
}

std::optional<std::string> localeNote() {
    const CharacterLocale locale = characterLocale(
        [](const char* variable) -> const char* { return std::getenv(variable); });
    // A name that says UTF-8 is taken at its word: its tables need not be loaded.
    if (namesUtf8(locale.name)) return std::nullopt;
    std::optional<std::string> charset;
    if (std::setlocale(LC_CTYPE, "") != nullptr) charset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
    return localeNote(locale, charset);
}

std::optional<int> exitBeforeRunning(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const CommandLine line = parseCommandLine(args);
    allConsolesAsked = line.allConsoles;
    if (line.action == Action::Print) return finish(line.out, line.err, line.exitStatus);
    // Each -C relative to the one before, as make, git and tar take it.
    for (const std::string& dir : line.directories) {
        if (::chdir(dir.c_str()) != 0) {
            const int error = errno;
            return finish("", printableLine("quorl: cannot change to directory '" + dir + "'" +
                                            lookedIn(dir) + ": " + std::strerror(error)) +
                                  "\n", 2);
        }
    }
    if (line.action == Action::TestSound) {
        const SoundCheckResult check = playSoundCheck();
        if (check.played) return finish(check.line + "\n", "", 0);
        return finish("", check.line + "\n", 1);
    }
    if (line.action == Action::ReleaseConsoles) return consolehold::releaseLeftHold();
    return std::nullopt;
}

bool asksForAllConsoles() { return allConsolesAsked; }

} // namespace quorl
