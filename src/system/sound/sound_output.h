// Chooses where the program's tunes and beeps are heard: the sound card, the console speaker or
// the terminal bell, once at start.
#pragma once

#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/sound/sound_voice.h"

namespace quorl {

// The best output that works here, tried in order and falling through silently. ringBell sends
// the terminal bell; ttyFd is the terminal, used for the console speaker's ioctls. The returned
// object's destructor lets a beep still sounding finish (at most a quarter of a second).
std::unique_ptr<VoiceChain> makeSound(Clock& clock, std::function<void()> ringBell, int ttyFd);

} // namespace quorl
