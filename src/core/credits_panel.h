// The credits panel, shown on the unlocked screen and on the closing credits screen.
#pragma once

#include "platform/console.h"

namespace quorl {

void drawCreditsPanel(Console& console);

} // namespace quorl
