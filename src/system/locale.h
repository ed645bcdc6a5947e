// The environment's locale as the line after the run needs it: which variable names it, and the
// character set it has where it is installed.
#pragma once

#include <optional>
#include <string>

namespace quorl {

// The line after the run for a locale that is not UTF-8 (app/run_notes.h), or nothing. Loads the
// locale's LC_CTYPE only when its name does not say UTF-8, and puts "C" back, so everything the
// program does stays as in the C locale.
std::optional<std::string> environmentLocaleNote();

} // namespace quorl
