// The sound check: the tunes of the alarm and the beep, played outside any lock.
#include "app/sound_check.h"

#include <unistd.h>

#include "alarm/alarm.h"
#include "platform/sound/sound_output.h"
#include "platform/system_clock.h"
#include "platform/terminal/terminal.h"

namespace quorl {

namespace {
constexpr std::string_view BellName = "terminal bell";
}

SoundCheckResult playSoundCheck(VoiceChain& sound, const std::function<bool()>& bellWasHeard) {
    sound.playTune(AlarmTune);
    sound.beep();
    const std::string_view output = sound.voiceName();
    // The bell voice never fails, so only the bells that were written tell whether it played.
    if (sound.voicesLeft() == 0 || (output == BellName && !bellWasHeard()))
        return {false, "quorl: no output could play the alarm tune and the beep: no sound card "
                       "or console speaker, and no terminal to ring the bell on"};
    return {true, "quorl: the alarm tune and the beep went to the " + std::string(output)};
}

SoundCheckResult playSoundCheck() {
    const auto device = openTerminalDevice();
    const int fd = device ? device->out : -1;
    SystemClock clock;
    bool rang = false;
    auto ring = [fd, &rang] {
        if (fd >= 0 && ::write(fd, "\a", 1) == 1) rang = true;
    };
    auto sound = makeSound(clock, ring, fd);
    SoundCheckResult result = playSoundCheck(*sound, [&rang] { return rang; });
    sound.reset();  // the beep plays out before the program says it is done
    if (device && device->owned) ::close(device->in);
    return result;
}

} // namespace quorl
