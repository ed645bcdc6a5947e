// After the unlock: the record in log, the credits panel and the one-key question.
#pragma once

#include <string>
#include <string_view>

#include "core/program.h"

namespace quorl {

// Unlocks: the record appended to log, the credits panel shown, and only then the terminal
// unlocked, for the one key that opens the settings editor (y) or ends the run.
[[gnu::cold]] Step recordAndUnlock(Program& program);
// Appends "System On  DD-MM-YYYY HH:MM:SS\r\n" to log; gives why it could not ("" when it was
// written).
[[gnu::cold]] std::string appendUnlockRecord(Program& program);
// The line for after the run when the record could not be written; `why` names the log.
[[gnu::cold]] std::string unrecordedUnlockNote(std::string_view why);

} // namespace quorl
