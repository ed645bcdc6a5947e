// The lock screen: frame, title, date, the ten message lines and the timer line.
#include "screens/lock/lock_screen.h"

#include "core/box.h"
#include "core/settings_shown.h"
#include "text/text.h"

namespace quorl {

namespace {
constexpr char Junction = static_cast<char>(203);
}

void paintMessageLines(Program& program) {
    Console& con = program.io.console;
    for (int k = slot::firstMessageLine; k <= slot::lastMessageLine; ++k) {
        // Slot k goes on row k + 5, so slot 1 lands on row 6, just below the box edge drawn at row
        // 5. This offset and that box, drawn here and in the settings preview, have to move
        // together.
        writeCentred(con, k + 5, program.settings[k]);
    }
}

void paintTimerPanel(Program& program) {
    Console& con = program.io.console;
    applyConfiguredColours(program.settings, con);
    drawBox(con, 17, 20, 40, 1);
    // The seconds shown are the configured ones, not what is left of a running countdown.
    writeCentred(con, 18, timerText(program.settings));
}

Step paintLockedScreen(Program& program) {
    Console& con = program.io.console;
    applyConfiguredColours(program.settings, con);
    con.clear();
    drawBox(con, 1, 1, 78, 21);
    drawBox(con, 5, 20, 40, 10);
    drawBox(con, 2, 65, 11, 1);
    const LocalTime t = program.io.clock.now();
    con.moveTo(3, 66);
    con.write(dateText(t.day, t.month, t.year));
    drawBox(con, 1, 33, 14, 1);
    con.moveTo(2, 35);
    con.write("Quorl Ver-5");
    // The title box shares row 1 with the outer frame, so the junctions are written after both, or
    // the boxes would draw over them.
    con.moveTo(1, 33);
    con.write(std::string(1, Junction));
    con.moveTo(1, 47);
    con.write(std::string(1, Junction));
    paintMessageLines(program);
    paintTimerPanel(program);
    return Step::LockLoop;
}

} // namespace quorl
