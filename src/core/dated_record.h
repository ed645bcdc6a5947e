// The one-line records of the unlock log and the attempt log: words, the date day first, the time.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quorl {

// Appends "<words>DD-MM-YYYY HH:MM:SS\r\n" to the file in one write. A log that cannot take the
// record must not change what the lock does, so the failure is given back instead of raised:
// the reason ("" when the record was written).
[[gnu::cold]] std::string appendDatedRecord(Platform& io, const char* fileName, const std::string& words);

} // namespace quorl
