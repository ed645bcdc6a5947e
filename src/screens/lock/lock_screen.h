// The lock screen and the two painters the settings preview shares with it.
#pragma once

#include "core/program.h"

namespace quorl {

// Paints the lock screen in the settings in force and gives the lock loop. Paints only: the
// driver locks on its way here (app/driver.cpp).
Step paintLockedScreen(Program& program);
// The ten message lines, each centred on rows 6..15.
void paintMessageLines(Program& program);
// Colours applied again, the timer box and the timer line on row 18.
void paintTimerPanel(Program& program);

} // namespace quorl
