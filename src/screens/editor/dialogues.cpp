// The dialogues behind menu choices 1 to 14: a message line, the timer seconds and switch, the
// unlock keys with their code number, and the terminate strings shown yellow while they change.
#include "screens/alarm/terminate_message.h"
#include "core/box.h"
#include "text/text.h"
#include "screens/editor/screens.h"
#include "platform/error.h"

namespace quorl {

namespace {

constexpr std::size_t LongestMessageLine = 39;
constexpr int Yellow = 14;

// The code of an answer's first character; an empty answer has none, which is a failure,
// told after the run by what was asked for.
float characterCode(const std::string& answer, std::string_view asked) {
    if (answer.empty()) throw ProgramError("no " + std::string(asked) + " was given");
    return static_cast<float>(static_cast<unsigned char>(answer[0]));
}

float askCharacterCode(Program& program, std::string_view asked, std::string_view prompt) {
    return characterCode(askOnPromptRow(program, prompt), asked);
}

// Each key code is kept offset by the code number, so the file does not show the keys plainly.
std::string offsetKeyCode(const SettingsTable& s, int keySlot) {
    return numberText(numericValue(s[slot::codeNumber]) + numericValue(s[keySlot]));
}

// Blanks columns 24..59 of the row, then the new text centred on it.
void replaceCentred(Console& con, int row, const std::string& text) {
    con.moveTo(row, 24);
    con.write(std::string(36, ' '));
    con.endRow();
    writeCentred(con, row, text);
}

void paintTerminateFrames(Program& program) {
    Console& con = program.io.console;
    con.clear();
    con.setForeground(Yellow);
    paintTerminateMessage(program, TerminateDialogueFrameWidth);
}

// The timer's dialogues: the prompt row cleared, the question asked where that leaves the
// cursor (row 23), the answer kept as it was typed, then the preview.
Step askIntoSlot(Program& program, int settingSlot, std::string_view prompt) {
    clearPromptRow(program.io.console);
    program.settings[settingSlot] = askAnswer(program, prompt);
    return Step::PreviewAndConfirm;
}

} // namespace

Step editMessageLine(Program& program) {
    Console& con = program.io.console;
    std::string answer = askOnPromptRow(program, "Please enter Change ");
    if (answer.size() > LongestMessageLine) {
        program.io.sound.beep();
        con.write("Line too Long");
        con.endRow();
        program.io.clock.pumpUntil(program.io.clock.monotonic() + 3);
        return Step::EditMessageLine;
    }
    program.settings[chosenMessageLine(program.menuChoice)] = std::move(answer);
    return Step::SettingsMenu;
}

Step editTimerSeconds(Program& program) {
    return askIntoSlot(program, slot::timerSeconds, "Please enter Time in Seconds ");
}

Step editKeyCodes(Program& program) {
    SettingsTable& s = program.settings;
    s[slot::firstKeyCode] =
        numberText(askCharacterCode(program, "first letter", "Please enter First Letter "));
    s[slot::secondKeyCode] =
        numberText(askCharacterCode(program, "second letter", "Please enter Second Letter "));
    s[slot::codeNumber] =
        numberText(askCharacterCode(program, "code number", "Please enter Code Number "));
    s[slot::firstKeyCode] = offsetKeyCode(s, slot::firstKeyCode);
    s[slot::secondKeyCode] = offsetKeyCode(s, slot::secondKeyCode);
    return Step::SettingsMenu;
}

Step editTimerSwitch(Program& program) {
    return askIntoSlot(program, slot::timerSwitch, "Please enter On or Off ");
}

Step editTerminateStrings(Program& program) {
    Console& con = program.io.console;
    SettingsTable& s = program.settings;
    paintTerminateFrames(program);
    s[slot::firstTerminateString] =
        askOnPromptRow(program, "Please enter First Terminate String ");
    replaceCentred(con, 10, s[slot::firstTerminateString]);
    s[slot::secondTerminateString] =
        askOnPromptRow(program, "Please enter Second Terminate String ");
    clearPromptRow(con);
    replaceCentred(con, 12, s[slot::secondTerminateString]);
    s[slot::finalTerminateString] =
        askOnPromptRow(program, "Please enter Final Terminate String ");
    replaceCentred(con, 18, s[slot::finalTerminateString]);
    return Step::TerminatePreview;
}

} // namespace quorl
