// The settings' colours as the screens apply them.
#include "core/settings_shown.h"

namespace quorl {

void applyConfiguredColours(const SettingsTable& table, Console& console) {
    const int bg = backgroundNumber(table);
    console.setColours(foregroundNumber(table), bg, bg);
}

} // namespace quorl
