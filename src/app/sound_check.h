// quorl --test-sound: the alarm tune and the beep once, through the output an alarm would use,
// so the owner can hear it without raising an alarm, which no key stops and which is logged.
#pragma once

#include <string>

#include "platform/sound/sound_voice.h"

namespace quorl {

// What the check says: the output that played the sounds (for standard output, status 0), or
// that none could (for standard error, status 1).
struct SoundCheckResult {
    bool played = false;
    std::string line;
};

// Plays the alarm tune once, then the beep, and names the output they went to (after any
// fall-through from an output that failed). The terminal bell counts only when there was a
// terminal to ring it on.
// main gives it the real outputs (the sound card, the console speaker, the bell).
[[gnu::cold]] SoundCheckResult playSoundCheck(VoiceChain& sound, bool terminalForBell);

} // namespace quorl
