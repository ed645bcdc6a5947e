// The two previews, the lock screen's and the terminate message's, and the way out of the
// editor: the question whether to change more, then whether to save.
#include "screens/alarm/terminate_message.h"
#include "core/box.h"
#include "text/text.h"
#include "screens/editor/screens.h"
#include "screens/lock/lock_screen.h"
#include "core/settings_shown.h"

namespace quorl {

namespace {

void ask(Console& con, const char* question) {
    con.moveTo(21, 1);
    con.write(question);
    con.endRow();
}

void paintSettingsPreview(Program& program) {
    Console& con = program.io.console;
    applyConfiguredColours(program.settings, con);
    con.clear();
    applyConfiguredColours(program.settings, con);
    drawBox(con, 5, 20, 40, 10);
    paintMessageLines(program);
    paintTimerPanel(program);
}

} // namespace

Key waitForAnswerKey(Keyboard& keyboard) { return waitKey(keyboard); }

Step previewAndConfirm(Program& program) {
    Console& con = program.io.console;
    paintSettingsPreview(program);
    ask(con, "Do You wish to change any settings (Y)es (N)o");
    if (isYes(waitForAnswerKey(program.io.keyboard))) return Step::SettingsMenu;
    con.clear();
    ask(con, "Do You wish to Save changes (Y)es (N)o");
    if (isYes(waitForAnswerKey(program.io.keyboard))) {
        // Marked, so that the driver tells a failed save, once the run is over, as one.
        program.saving = true;
        saveSettings(program.settings, program.io.files);
        program.saving = false;
        program.saved = true;
    }
    return Step::Credits;
}

Step previewTerminateMessage(Program& program) {
    Console& con = program.io.console;
    con.clear();
    applyConfiguredColours(program.settings, con);
    con.clear();
    paintTerminateMessage(program);
    con.moveTo(21, 1);
    con.write("Press any key");
    con.endRow();
    waitForAnswerKey(program.io.keyboard);
    return Step::PreviewAndConfirm;
}

} // namespace quorl
