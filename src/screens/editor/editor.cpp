// The prompt helpers the editor's dialogues share.
#include "screens/editor/screens.h"

#include "text/text.h"
#include "screens/editor/line_input.h"

namespace quorl {

std::string askAnswer(Program& program, std::string_view prompt) {
    return answerField(readLine(program.io.console, program.io.keyboard, prompt));
}

void clearPromptRow(Console& console, int blanks) {
    console.moveTo(22, 1);
    // The count must not be negative: the cast would turn -1 into a huge length, which std::string
    // refuses by throwing.
    console.write(std::string(static_cast<std::size_t>(blanks), ' '));
    console.endRow();
}

std::string askOnPromptRow(Program& program, std::string_view prompt) {
    clearPromptRow(program.io.console);
    // Clearing leaves the cursor on row 23 and the prompt is written wherever the cursor stands,
    // so without this move the question would appear one row low.
    program.io.console.moveTo(22, 1);
    return askAnswer(program, prompt);
}

} // namespace quorl
