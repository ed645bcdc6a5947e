// The sound check: the tunes of the alarm and the beep, played outside any lock.
#include "app/sound_check.h"

#include <unistd.h>

#include "alarm/alarm.h"
#include "platform/sound/sound_output.h"
#include "platform/system_clock.h"
#include "platform/terminal/terminal.h"

namespace quorl {

std::string playSoundCheck(VoiceChain& sound) {
    sound.playTune(AlarmTune);
    sound.beep();
    return "quorl: the alarm tune and the beep went to the " + std::string(sound.voiceName());
}

std::string playSoundCheck() {
    const auto device = openTerminalDevice();
    const int fd = device ? device->out : -1;
    SystemClock clock;
    // A bell that cannot be written is not heard; the check has nothing better to offer then.
    auto ring = [fd] {
        if (fd >= 0 && ::write(fd, "\a", 1) < 0) return;
    };
    auto sound = makeSound(clock, ring, fd);
    std::string line = playSoundCheck(*sound);
    sound.reset();  // the beep plays out before the program says it is done
    if (device && device->owned) ::close(device->in);
    return line;
}

} // namespace quorl
