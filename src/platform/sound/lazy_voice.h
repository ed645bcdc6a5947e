// A voice opened the first time it has to sound, so a run that makes no sound never pays for
// opening it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/sound/sound_voice.h"

namespace quorl {

// `open` runs once, when the voice is first readied, played or beeped; when it gives nothing the
// voice has failed, and the chain carries on with the next one as for any voice that fails.
// `name` is the voice's name before and after it is opened.
std::unique_ptr<Voice> makeLazyVoice(std::string name,
                                     std::function<std::unique_ptr<Voice>()> open);

} // namespace quorl
