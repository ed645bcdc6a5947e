// The sound check: the tunes of the alarm and the beep, played outside any lock.
#include "app/sound_check.h"

#include "screens/alarm/alarm.h"

namespace quorl {

SoundCheckResult playSoundCheck(VoiceChain& sound, bool terminalForBell) {
    sound.playTune(AlarmTune);
    sound.beep();
    const std::string_view output = sound.voiceName();
    // The bell voice never fails: whether a terminal took its rings tells whether it played.
    if (sound.voicesLeft() == 0 || (output == BellVoiceName && !terminalForBell))
        return {false, "quorl: no output could play the alarm tune and the beep: no sound card "
                       "or console speaker, and no terminal to ring the bell on"};
    return {true, "quorl: the alarm tune and the beep went to the " + std::string(output)};
}

} // namespace quorl
