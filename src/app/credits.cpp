// The credits panel, and the closing credits screen that ends every run through the editor.
#include "app/credits.h"

#include "app/box.h"

namespace quorl {

void drawCreditsPanel(Console& con) {
    drawBox(con, 7, 27, 20, 3);
    con.moveTo(8, 33);
    con.write("Written by  ");
    con.endRow();
    con.moveTo(9, 32);
    con.write("Merrow Quist");
    con.endRow();
    con.moveTo(10, 33);
    con.write("Fallowmere");
    con.endRow();
    drawBox(con, 20, 5, 70, 1);
}

Screen showCredits(Program& program) {
    program.io.sound.beep();
    program.io.console.clear();
    drawCreditsPanel(program.io.console);
    // The run ends with the cursor on the panel's lower edge; the terminal then puts the
    // shell's prompt on the row below it.
    program.io.console.moveTo(22, 1);
    return Screen::Ended;
}

} // namespace quorl
