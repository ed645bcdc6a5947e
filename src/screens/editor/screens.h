// The editor's screens one by one, and the small helpers they share; each screen does its work
// and gives the screen that follows it.
#pragma once

#include <string>
#include <string_view>

#include "core/program.h"

namespace quorl {

// The menu: paints it, reads menuChoice and dispatches on it.
[[gnu::cold]] Step showSettingsMenu(Program& program);
// Where a menu choice leads (the first test that holds decides).
Step menuDestination(float choice);
// The message line a choice of 1..10 edits: rounded half to even.
int chosenMessageLine(float choice);

[[gnu::cold]] Step editMessageLine(Program& program);
[[gnu::cold]] Step editTimerSeconds(Program& program);
[[gnu::cold]] Step editKeyCodes(Program& program);
[[gnu::cold]] Step editTimerSwitch(Program& program);
[[gnu::cold]] Step editTerminateStrings(Program& program);

[[gnu::cold]] Step editForegroundColour(Program& program);
[[gnu::cold]] Step editBackgroundColour(Program& program);

[[gnu::cold]] Step previewAndConfirm(Program& program);
[[gnu::cold]] Step previewTerminateMessage(Program& program);

// One key, taken from what was typed ahead first; never echoed.
Key waitForAnswerKey(Keyboard& keyboard);

// Reads a line with the prompt at the cursor and gives its first field.
std::string askAnswer(Program& program, std::string_view prompt);
// The prompt row, row 22, blanked from column 1 and ended (cursor at (23, 1)). The dialogues
// blank 75 columns and keep 76..80; the colour dialogues blank 79.
inline constexpr int PromptRowBlanks = 75;
inline constexpr int ColourPromptRowBlanks = 79;
void clearPromptRow(Console& console, int blanks = PromptRowBlanks);
// Clears the prompt row and asks at its start, (22, 1).
std::string askOnPromptRow(Program& program, std::string_view prompt);

} // namespace quorl
