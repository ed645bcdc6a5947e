// The settings editor's screens: the menu, the dialogues, the previews and the save question.
#pragma once

#include "app/program.h"

namespace quorl {

// Runs one of the editor's screens (SettingsMenu .. TerminatePreview) and gives the next.
Screen runEditorScreen(Program& program, Screen screen);

} // namespace quorl
