// The editor's dispatch from screen to screen, and the prompt helpers its dialogues share.
#include "editor/editor.h"

#include "app/text.h"
#include "editor/screens.h"
#include "platform/line_input.h"

namespace quorl {

// Sends each editor screen to the function that runs it and passes back the screen that function
// names next. The dialogues' questions go through the helpers here, which read a line from the
// keyboard and keep only its first field, so text after an unquoted comma is lost.
std::string askAnswer(Program& program, std::string_view prompt) {
    return answerField(readLine(program.io.console, program.io.keyboard, prompt));
}

void clearPromptRow(Console& console) {
    console.moveTo(22, 1);
    console.write(std::string(75, ' '));
    console.endRow();
}

// Blanks the row first, so a shorter prompt leaves no remains of an earlier one, then moves back,
// since clearing has ended the row.
std::string askOnPromptRow(Program& program, std::string_view prompt) {
    clearPromptRow(program.io.console);
    program.io.console.moveTo(22, 1);
    return askAnswer(program, prompt);
}

Screen runEditorScreen(Program& program, Screen screen) {
    switch (screen) {
    case Screen::SettingsMenu: return showSettingsMenu(program);
    case Screen::EditMessageLine: return editMessageLine(program);
    case Screen::EditTimerSeconds: return editTimerSeconds(program);
    case Screen::EditKeyCodes: return editKeyCodes(program);
    case Screen::EditTimerSwitch: return editTimerSwitch(program);
    case Screen::EditTerminateStrings: return editTerminateStrings(program);
    case Screen::EditForegroundColour: return editForegroundColour(program);
    case Screen::EditBackgroundColour: return editBackgroundColour(program);
    case Screen::PreviewAndConfirm: return previewAndConfirm(program);
    case Screen::TerminatePreview: return previewTerminateMessage(program);
    // A screen that is not the editor's own opens the settings menu.
    default: return showSettingsMenu(program);
    }
}

} // namespace quorl
