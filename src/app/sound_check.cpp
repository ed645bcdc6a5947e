// The sound check: the tunes of the alarm and the beep, played outside any lock.
#include "app/sound_check.h"

#include <unistd.h>

#include "screens/alarm/alarm.h"
#include "platform/sound/sound_output.h"
#include "platform/system_clock.h"
#include "platform/terminal/terminal.h"

namespace quorl {

namespace {
constexpr std::string_view BellName = "terminal bell";
}

SoundCheckResult playSoundCheck(VoiceChain& sound, bool terminalForBell) {
    sound.playTune(AlarmTune);
    sound.beep();
    const std::string_view output = sound.voiceName();
    // The bell voice never fails: whether a terminal took its rings tells whether it played.
    if (sound.voicesLeft() == 0 || (output == BellName && !terminalForBell))
        return {false, "quorl: no output could play the alarm tune and the beep: no sound card "
                       "or console speaker, and no terminal to ring the bell on"};
    return {true, "quorl: the alarm tune and the beep went to the " + std::string(output)};
}

SoundCheckResult playSoundCheck() {
    const auto device = openTerminalDevice();
    const int fd = device ? device->out : -1;
    SystemClock clock;
    // A bell that cannot be written is not heard; the check has nothing better to offer then.
    auto ring = [fd] {
        if (fd >= 0 && ::write(fd, "\a", 1) < 0) return;
    };
    auto sound = makeSound(clock, ring, fd);
    // Without a terminal no bell is written anywhere. Told from the terminal, not from the
    // rings, so it holds wherever the outputs do their work.
    SoundCheckResult result = playSoundCheck(*sound, fd >= 0);
    sound.reset();  // the beep plays out before the program says it is done
    if (device && device->owned) ::close(device->in);
    return result;
}

} // namespace quorl
