// The credits panel: two boxes and the author's lines.
#include "core/credits_panel.h"

#include "core/box.h"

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

} // namespace quorl
