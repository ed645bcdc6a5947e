// The unlocked screen: the unlock recorded in log (or why it could not be), the credits panel,
// and one key that either opens the settings editor (y) or ends the run.
#include "screens/lock/unlocked_screen.h"

#include "core/credits_panel.h"
#include "core/dated_record.h"
#include "text/text.h"

namespace quorl {

namespace {
constexpr const char* UnlockLogName = "log";
}

std::string appendUnlockRecord(Program& program) {
    return appendDatedRecord(program.io, UnlockLogName, "System On  ");
}

std::string unrecordedUnlockNote(std::string_view why) {
    return "the unlock could not be recorded: " + std::string(why);
}

Step recordAndUnlock(Program& program) {
    Console& con = program.io.console;
    con.clear();
    // The owner typed the right keys: a log that cannot take the record must not lock him out.
    // Why it failed is kept for the line main writes once the terminal is restored.
    if (const std::string why = appendUnlockRecord(program); !why.empty())
        program.note(unrecordedUnlockNote(why));
    con.clear();
    drawCreditsPanel(con);
    con.moveTo(24, 1);
    con.write("Press any key to continue ");
    program.io.terminalLock.setLocked(false);
    const Key key = waitKey(program.io.keyboard);
    if (isYes(key)) return Step::SettingsMenu;
    con.clear();
    return Step::Ended;
}

} // namespace quorl
