// The terminate message: two frames and the three terminate strings, painted by the alarm and
// by the editor's preview and dialogue.
#pragma once

#include "core/program.h"

namespace quorl {

// The upper frame's width. The alarm and the preview draw 40, as wide as the lower frame; the
// terminate-string dialogue has always drawn its upper frame one column wider, 41, and keeps it.
inline constexpr int TerminateFrameWidth = 40;
inline constexpr int TerminateDialogueFrameWidth = 41;

// The frames and the strings in the colours in force.
void paintTerminateMessage(Program& program, int upperFrameWidth = TerminateFrameWidth);

} // namespace quorl
