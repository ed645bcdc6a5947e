// The terminate message's two frames, with the three terminate strings centred in them.
#include "screens/alarm/terminate_message.h"

#include "core/box.h"

namespace quorl {

void paintTerminateMessage(Program& program, int upperFrameWidth) {
    Console& con = program.io.console;
    const SettingsTable& s = program.settings;
    drawBox(con, 8, 20, upperFrameWidth, 6);
    writeCentred(con, 10, s[slot::firstTerminateString]);
    writeCentred(con, 12, s[slot::secondTerminateString]);
    drawBox(con, 17, 20, 40, 1);
    writeCentred(con, 18, s[slot::finalTerminateString]);
}

} // namespace quorl
