// How the settings show on the screen: the colours they give the console and the timer line.
#pragma once

#include <string>

#include "platform/console.h"
#include "settings/settings.h"

namespace quorl {

// Foreground, background and border from slots 19 and 20, rounded; the console may refuse them.
void applyConfiguredColours(const SettingsTable& table, Console& console);
// "You have 30 seconds" when the switch reads ON in any case, "Timer Off" otherwise.
std::string timerText(const SettingsTable& table);

} // namespace quorl
