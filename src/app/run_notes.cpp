// The texts of the lines a run leaves for after it, and their cleaning for the terminal.
#include "app/run_notes.h"

#include <csignal>
#include <cstring>

#include "platform/console.h"
#include "platform/terminal/code_page.h"
#include "settings/settings.h"
#include "screens/lock/unlocked_screen.h"

namespace quorl {

namespace {

// Builds the lines a run leaves for after it and cleans them for the terminal. runNotes collects
// what Program kept during the run, in the order shown, while the other builders only turn their
// arguments into text. Most builders return their text uncleaned, so runNotes passes whatever
// holds a path or a reason through printableLine; localeNote does that for itself. everyRunNote
// calls the same builders with placeholders and samples, so the documented list follows their
// wording.
constexpr std::string_view DefaultsUsed = ": the defaults were used, unlock keys q then w";

// Adds a slash only where one is missing: "/home/me" gives "/home/me/quorl.dat" and "/" gives
// "/quorl.dat". The empty test comes first because back() on an empty string is undefined.
std::string inDirectory(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (path.empty() || path.back() != '/') path += '/';
    return path.append(name);
}

// The length of the well-formed UTF-8 sequence at the start of `text` that is no control
// character, or 0.
std::size_t printableSequence(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative. Byte 0
    // is read unchecked, so the text must not be empty.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    // Leads that get 0 are the controls and DEL, stray continuation bytes (0x80 to 0xBF), 0xC0 and
    // 0xC1, which could only start overlong forms, and everything above 0xF4.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // The length is at least 2 here, so this byte exists. The continuation test above lets through
    // 0x80 to 0xBF; the checks below narrow that range for certain leads. For example C2 9B is
    // well-formed but is U+009B, which some terminals take as the start of a control sequence.
    const unsigned char second = byte(1);
    if (lead == 0xC2 && second < 0xA0) return 0;                // U+0080..U+009F, the C1 controls
    if (lead == 0xE0 && second < 0xA0) return 0;                // overlong
    if (lead == 0xED && second >= 0xA0) return 0;               // surrogates
    if (lead == 0xF0 && second < 0x90) return 0;                // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;               // beyond U+10FFFF
    return length;
}

} // namespace

std::string missingSettingsNote(std::string_view directory) {
    return "no quorl.dat in " + std::string(directory) +
           ": the built-in settings were used, unlock keys q then w (quorl -C DIR uses the "
           "settings kept in DIR)";
}

std::string fallbackNote(FailedStep step, std::string_view why, std::string_view directory) {
    switch (step) {
    case FailedStep::ReadingSettings:
        return "the settings in " + inDirectory(directory, SettingsFileName) +
               " could not be used: " + std::string(why) + std::string(DefaultsUsed);
    case FailedStep::SavingSettings:
        return "the settings could not be saved: " + std::string(why) + std::string(DefaultsUsed) +
               " (quorl.dat is as it was; quorl -C DIR keeps the settings in DIR)";
    // Leaves the switch for the general line, where the reason stands alone and the directory is
    // not used.
    case FailedStep::Other:
        break;
    }
    return std::string(why) + std::string(DefaultsUsed);
}

std::string savedSettingsNote(std::string_view directory, std::string_view firstKey,
                              std::string_view secondKey, std::string_view fault) {
    const std::string saved = "the settings were saved in " +
                              inDirectory(directory, SettingsFileName);
    // The keys are left out here, since the next lock will not use them; callers with a fault may
    // pass them empty.
    if (!fault.empty())
        return saved + ", but the next lock cannot use them: " + std::string(fault) +
               ": it will use the defaults, unlock keys q then w";
    return saved + ", unlock keys " + std::string(firstKey) + " then " + std::string(secondKey) +
           ": the next lock started there uses them (quorl -C DIR uses the settings kept in DIR)";
}

std::string wrongKeysNote(int count) {
    return std::to_string(count) + (count == 1 ? " wrong key was" : " wrong keys were") +
           " typed at the lock before it was unlocked (the third raises the alarm)";
}

// `code` is a signal number or an exit status depending on `signalled`: 9 gives "killed by SIGKILL
// (Killed)" when signalled, and "exited with status 9" when not.
std::string restartNote(int restarts, bool signalled, int code) {
    std::string why;
    if (signalled) {
        // glibc gives the name without its "SIG", and null for a number it does not know; the
        // number is shown then.
        const char* name = sigabbrev_np(code);
        const char* text = strsignal(code);
        why = std::string("killed by ") + (name ? std::string("SIG") + name
                                                : "signal " + std::to_string(code));
        if (text) why += std::string(" (") + text + ")";
    } else {
        why = "exited with status " + std::to_string(code);
    }
    return "the lock was restarted " +
           (restarts == 1 ? std::string("once") : std::to_string(restarts) + " times") +
           " after its process died while locked (the last time " + why + ")";
}

std::vector<NoteKind> everyRunNote() {
    // Runs a maker twice, with true for the shape and false for the example, so both come from one
    // piece of code.
    const auto both = [](auto make) { return NoteKind{make(true), make(false)}; };
    const auto pick = [](bool shape, std::string_view placeholder, std::string_view example) {
        return std::string(shape ? placeholder : example);
    };
    const auto dir = [&pick](bool shape) { return pick(shape, "DIR", "/home/me/.quorl"); };
    return {
        both([&](bool s) { return "quorl: " + missingSettingsNote(pick(s, "DIR", "/home/me/src")); }),
        both([](bool s) {
            // The count 2 gives the plural wording. Cutting one character off the front works
            // because the line starts with that single digit.
            const std::string two = wrongKeysNote(2);
            return "quorl: " + (s ? "N" + two.substr(1) : two);
        }),
        both([&](bool s) {
            return "quorl: " + fallbackNote(FailedStep::ReadingSettings,
                                            pick(s, "REASON", "record not ended"), dir(s));
        }),
        both([&](bool s) {
            // The reason is a fixed text and this step ignores the directory, so the shape and the
            // example are the same.
            return "quorl: " + fallbackNote(FailedStep::Other, "no first letter was given", dir(s));
        }),
        both([&](bool) {
            return "quorl: " + fallbackNote(FailedStep::Other,
                                            Console::colourRefusal(1, 20, 20), "");
        }),
        both([&](bool s) {
            return "quorl: " +
                   fallbackNote(FailedStep::SavingSettings,
                                pick(s, "REASON",
                                     "cannot write /home/me/.quorl/quorl.dat: Permission denied"),
                                dir(s));
        }),
        both([&](bool s) {
            return "quorl: " + fallbackNote(FailedStep::Other, pick(s, "REASON", "std::bad_alloc"),
                                            dir(s));
        }),
        both([&](bool s) {
            return "quorl: " + unrecordedUnlockNote(pick(
                                   s, "REASON", "cannot append to /home/me/.quorl/log: Is a directory"));
        }),
        both([&](bool s) {
            return "quorl: " + savedSettingsNote(dir(s), pick(s, "FIRST", "a"), pick(s, "SECOND", "b"), "");
        }),
        both([&](bool s) {
            return "quorl: " + savedSettingsNote(dir(s), "", "",
                                                 pick(s, "REASON", "a timer text too long to centre"));
        }),
        both([&](bool s) {
            // The dereference holds because neither character set given here is "UTF-8", the one
            // case where localeNote gives nothing. Its line already starts with "quorl", so no
            // prefix is added.
            return *localeNote({pick(s, "VARIABLE", "LANG"), pick(s, "LOCALE", "de_DE")},
                               pick(s, "CHARSET", "ISO-8859-1"));
        }),
        // The guard's, always the last line: the shape names the count and the ending.
        both([](bool s) {
                        // The example takes the wording for one restart, "once"; the shape needs
                        // 2, since only the plural carries a number to replace.
                        if (!s) return "quorl: " + restartNote(1, true, SIGKILL);
            std::string line = "quorl: " + restartNote(2, true, SIGKILL);
            // Both searches rely on the exact wording of restartNote: if a text is not found,
            // replace throws std::out_of_range.
            line.replace(line.find("2 times"), 7, "N times");
            const std::string how = "killed by SIGKILL (Killed)";
            line.replace(line.find(how), how.size(), "HOW");
            return line;
        }),
    };
}

std::string printableLine(std::string_view text) {
    std::string line;
    while (!text.empty()) {
        const std::size_t length = printableSequence(text);
        line.append(length ? text.substr(0, length) : "?");
        // At least one byte goes each time, which is what ends the loop.
        text.remove_prefix(length ? length : 1);
    }
    return line;
}

std::vector<std::string> runNotes(const Program& program) {
    const std::string directory = program.io.files.directory();
    std::vector<std::string> lines;
    // After a save the directory has its quorl.dat: the line would read as if the save failed.
    if (program.noSettingsFile && !program.saved)
        lines.push_back(printableLine(missingSettingsNote(directory)));
    // Needs no cleaning: the line is made of a number and fixed words.
    if (program.wrongKeysBeforeUnlock > 0)
        lines.push_back(wrongKeysNote(program.wrongKeysBeforeUnlock));
    for (const std::string& note : program.notes) lines.push_back(printableLine(note));
    if (program.saved) {
        // The key's code is in code page 437 and the notes are UTF-8, hence the conversion; a slot
        // that gives no character shows as "?".
        const auto key = [&program](int keySlot) {
            const auto code = keyCharacterCode(program.settings, keySlot);
            return code ? cp437ToUtf8(*code) : std::string("?");
        };
        lines.push_back(printableLine(savedSettingsNote(directory, key(slot::firstKeyCode),
                                                        key(slot::secondKeyCode),
                                                        lockFault(program.settings))));
    }
    return lines;
}

// `lookup` gives null for a variable that is not set, as getenv does. An empty value is passed
// over as well: with LC_ALL empty and LANG=de_DE the answer is LANG.
CharacterLocale characterLocale(const char* (*lookup)(const char* variable)) {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = lookup(variable); value && *value) return {variable, value};
    return {};
}

bool namesUtf8(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    std::string codeset;
    // For "de_DE.UTF-8@euro" the dot is at 5 and the '@' at 11, so 5 characters from 6 give
    // "UTF-8", folded to "utf8". Without an '@' the length is huge and substr stops at the end of
    // the name.
    for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1))
        if (c != '-') codeset += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return codeset == "utf8";
}

std::optional<std::string> localeNote(const CharacterLocale& locale,
                                      const std::optional<std::string>& charset) {
    // An empty `charset` is not equal to "UTF-8", so a locale that is not installed goes on to get
    // its note.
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

} // namespace quorl
