// Loads the settings as the run will, before anything is touched, to see whether they would be
// the owner's: the same loader and checks, so a file the run would refuse is refused here too.
#include "app/own_settings.h"

#include "app/run_notes.h"
#include "platform/error.h"
#include "settings/settings.h"

namespace quorl {

std::optional<std::string> builtInSettingsRefusal(FileChannel& files,
                                                  const std::string& directory) {
    const std::string start = "quorl --new-console refuses to lock with the built-in settings, "
                              "whose unlock keys its screen would show: ";
    const std::string fix = " (save your own there first, as the README says)";
    SettingsTable table;
    try {
        if (!loadSettings(table, files))
            return printableLine(start + "no quorl.dat in " + directory + fix);
    } catch (const ProgramError& e) {
        files.closeQuietly();
        return printableLine(start + "the settings in " + directory +
                             "/quorl.dat could not be used: " + e.what() + fix);
    }
    return std::nullopt;
}

} // namespace quorl
