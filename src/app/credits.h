// The closing credits screen.
#pragma once

#include "core/program.h"

namespace quorl {

// The beep, the panel on a cleared screen, then the run ends.
[[gnu::cold]] Step showCredits(Program& program);

} // namespace quorl
