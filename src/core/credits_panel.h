// The credits panel, shown on the unlocked screen and on the closing credits screen.
#pragma once

#include "platform/console.h"

namespace quorl {

[[gnu::cold]] void drawCreditsPanel(Console& console);

} // namespace quorl
