// The lines a run leaves on standard error once the terminal is back: that it began with the
// built-in settings and where it looked for its own, why the defaults took over later (a damaged
// quorl.dat, a failed save, an empty key answer), an unlock the log could not take, a locale
// whose character set is not the UTF-8 the screens were drawn in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program.h"

namespace quorl {

// The line for a run that found no quorl.dat in `directory`.
std::string missingSettingsNote(std::string_view directory);

// What was under way when a failure put the defaults in place.
enum class FailedStep { ReadingSettings, SavingSettings, Other };

// The line for such a failure; `why` is the failure's own text.
std::string fallbackNote(FailedStep step, std::string_view why, std::string_view directory);

// The line for a run that saved quorl.dat in `directory`: the keys it holds (UTF-8) and that the
// next lock started there uses them, or, when `fault` is not empty, why it will not.
std::string savedSettingsNote(std::string_view directory, std::string_view firstKey,
                              std::string_view secondKey, std::string_view fault);

// The line for wrong keys typed at the lock before the owner's unlock (one or two: the third
// raises the alarm, which the owner sees).
std::string wrongKeysNote(int count);

// The line for a run whose lock was started again `restarts` times after its process died while
// locked, the last time killed by signal `code` (signalled) or exiting with status `code`.
std::string restartNote(int restarts, bool signalled, int code);

// Every kind of line a run can leave, in the order the README and the manual list them: each as
// a template (its variable parts in capitals, as the manual names them) and as an example (as
// the README shows it). The documentation is checked against this list.
struct NoteKind {
    std::string shape;
    std::string example;
};
std::vector<NoteKind> everyRunNote();

// The text made safe to show on a terminal: every control character (C0, DEL, C1) and every
// byte that is not part of well-formed UTF-8 becomes '?', so a hostile directory name cannot
// send the terminal a control sequence.
std::string printableLine(std::string_view text);

// The run's lines in the order they are shown: the missing settings file first (unless a save
// has written it since), the wrong keys, what was noted on the way, the save last.
[[gnu::cold]] std::vector<std::string> runNotes(const Program& program);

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

} // namespace quorl
