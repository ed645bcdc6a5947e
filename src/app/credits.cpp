// The closing credits screen that ends every run through the editor.
#include "app/credits.h"

#include "core/credits_panel.h"

namespace quorl {

Step showCredits(Program& program) {
    program.io.sound.beep();
    program.io.console.clear();
    drawCreditsPanel(program.io.console);
    // The run ends with the cursor on the panel's lower edge; the terminal then puts the
    // shell's prompt on the row below it.
    program.io.console.moveTo(22, 1);
    return Step::Ended;
}

} // namespace quorl
