// The wait for the unlock sequence in countdown, idle and frozen-countdown mode.
#pragma once

#include "core/program.h"

namespace quorl {

Screen runLockLoop(Program& program);
// The key a stored key code stands for; raises ProgramError when its code is outside 0..255.
Key expectedKey(const SettingsTable& table, int keyCodeSlot);
void movingPromptStep(Program& program);

} // namespace quorl
