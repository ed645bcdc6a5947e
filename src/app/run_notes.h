// The lines a run leaves on standard error once the terminal is back: that it began with the
// built-in settings and where it looked for its own, why the defaults took over later (a damaged
// quorl.dat, a failed save, an empty key answer), an unlock the log could not take.
#pragma once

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

// The text made safe to show on a terminal: every control character (C0, DEL, C1) and every
// byte that is not part of well-formed UTF-8 becomes '?', so a hostile directory name cannot
// send the terminal a control sequence.
std::string printableLine(std::string_view text);

// The run's lines in the order they are shown, the missing settings file first.
std::vector<std::string> runNotes(const Program& program);

} // namespace quorl
