// The two colour dialogues: an answer is refused when its value is 32 or more or when its text is
// the other colour's text; otherwise it is stored exactly as typed.
#include "text/text.h"
#include "screens/editor/screens.h"

namespace quorl {

namespace {

constexpr int BlinkingLightGreen = 26;  // colour 10 + 16
constexpr const char* RefusalTune = "bcab";

struct ColourDialogue {
    const char* prompt;
    int slotWritten;
    int slotCompared;
};

Step refuse(Program& program, const char* message) {
    Console& con = program.io.console;
    con.moveTo(24, 1);
    con.setForeground(BlinkingLightGreen);
    con.write(message);
    con.endRow();
    program.io.sound.playTune(RefusalTune);
    return Step::SettingsMenu;
}

Step editColour(Program& program, const ColourDialogue& dialogue) {
    clearPromptRow(program.io.console, ColourPromptRowBlanks);
    std::string answer = askAnswer(program, dialogue.prompt);
    if (numericValue(answer) >= 32) return refuse(program, "That isnt a Colour ");
    if (answer == program.settings[dialogue.slotCompared])
        return refuse(program, "Background and Foreground the same ");
    program.settings[dialogue.slotWritten] = std::move(answer);
    return Step::PreviewAndConfirm;
}

} // namespace

Step editForegroundColour(Program& program) {
    return editColour(program, {"Please enter Foreground Colour ", slot::foregroundColour,
                                slot::backgroundColour});
}

Step editBackgroundColour(Program& program) {
    return editColour(program, {"Please enter Background Colour ", slot::backgroundColour,
                                slot::foregroundColour});
}

} // namespace quorl
