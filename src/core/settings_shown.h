// How the settings show on the screen: the colours they give the console.
#pragma once

#include "platform/console.h"
#include "settings/settings.h"

namespace quorl {

// Foreground, background and border from slots 19 and 20, rounded; the console may refuse them.
void applyConfiguredColours(const SettingsTable& table, Console& console);

} // namespace quorl
