// The alarm screen, the attempt log and the endless alarm tune.
#pragma once

#include "core/program.h"

namespace quorl {

inline constexpr const char* AlarmTune = "l64abcdefgabcdefg6";

// Never returns normally: it plays the tune and writes "SAFETY ON" for ever, also when the
// attempt could not be recorded.
[[gnu::cold]] Step raiseAlarm(Program& program);
// Appends "Attempted Entry DD-MM-YYYY HH:MM:SS\r\n" to log.alm; gives why it could not ("" when
// it was written).
[[gnu::cold]] std::string appendAttemptRecord(Program& program);

} // namespace quorl
