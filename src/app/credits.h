// The credits panel shared by the unlocked screen and the closing credits screen.
#pragma once

#include "app/program.h"

namespace quorl {

void drawCreditsPanel(Console& console);
// The beep, the panel on a cleared screen, then the run ends.
Screen showCredits(Program& program);

} // namespace quorl
