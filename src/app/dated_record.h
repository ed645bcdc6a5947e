// The one-line records of the unlock log and the attempt log: words, the date day first, the time.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quorl {

// Appends "<words>DD-MM-YYYY HH:MM:SS\r\n" to the file in one write; raises ProgramError when the
// file cannot be opened, written or closed.
void appendDatedRecord(Platform& io, const char* fileName, const std::string& words);

} // namespace quorl
