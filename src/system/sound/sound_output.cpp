// The output chooser: the sound card, then the console speaker, then the terminal bell.
#include "system/sound/sound_output.h"

#include "platform/sound/lazy_voice.h"
#include "system/sound/sound_child.h"
#include "system/sound/sound_speaker.h"
#include "platform/sound/sound_voice.h"
#ifdef QUORL_HAVE_ALSA
#include "system/sound/alsa_voice.h"
#endif

namespace quorl {

std::unique_ptr<VoiceChain> makeSound(Clock& clock, std::function<void()> ringBell, int ttyFd) {
    std::vector<std::unique_ptr<Voice>> voices;
#ifdef QUORL_HAVE_ALSA
    // Opened at the first sound: most runs never sound, and opening the card costs milliseconds.
    // It plays in a child process: the library, its configuration reader and the device's
    // driver never run in the process that holds the terminal, so their crash or hang costs
    // the sound only, and the speaker or the bell carries on. Called through std::function, the
    // openers are cold by their own mark: a waiting lock never runs them.
    static constexpr const char* Card = "sound card through ALSA";
    voices.push_back(makeLazyVoice(Card, []() __attribute__((cold)) {
        return startChildVoice(Card, []() __attribute__((cold)) {
            return openAlsaVoice("default");
        });
    }));
#endif
    if (auto speaker = openSpeakerVoice(ttyFd)) voices.push_back(std::move(speaker));
    voices.push_back(makeBellVoice(std::move(ringBell)));
    return std::make_unique<VoiceChain>(clock, std::move(voices));
}

} // namespace quorl
