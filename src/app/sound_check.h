// quorl --test-sound: the alarm tune and the beep once, through the output an alarm would use,
// so the owner can hear it without raising an alarm, which no key stops and which is logged.
#pragma once

#include <string>

#include "platform/sound/sound_voice.h"

namespace quorl {

// Plays the alarm tune once, then the beep, and gives the line that names the output they went
// to (after any fall-through from an output that failed).
std::string playSoundCheck(VoiceChain& sound);

// The same through the real outputs: the sound card, the console speaker of the terminal this
// runs on, or its bell. The terminal is only written the bell; no file is opened.
std::string playSoundCheck();

} // namespace quorl
