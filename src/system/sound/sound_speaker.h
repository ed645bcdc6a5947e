// The Linux console speaker, for a virtual console on a machine without a sound card.
#pragma once

#include <memory>

#include "platform/sound/sound_voice.h"

namespace quorl {

// A voice on the terminal's tone ioctls; nullptr when the terminal does not accept them (it is
// not a virtual console, or the program may not use the speaker).
std::unique_ptr<Voice> openSpeakerVoice(int ttyFd);

} // namespace quorl
