// The sound card through ALSA; built only when CMake finds ALSA (QUORL_HAVE_ALSA).
#pragma once

#include <memory>
#include <string>

#include "platform/sound/sound_voice.h"

namespace quorl {

// Opens a PCM device such as "default" or "file:'/tmp/out.wav',wav" for 16-bit mono at
// SynthRate; nullptr when it cannot be opened. ALSA's own messages are silenced for the whole
// process, since they would land on the lock screen. Destroying the voice lets what is still
// queued (a last beep) play out, for at most a quarter of a second.
[[gnu::cold]] std::unique_ptr<Voice> openAlsaVoice(const std::string& device);

} // namespace quorl
