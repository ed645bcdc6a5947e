// Console speaker output: KIOCSOUND holds a tone while the tune is waited out on the clock,
// KDMKTONE gives the beep a length the kernel ends by itself, so beep() need not wait.
#include "system/sound/sound_speaker.h"

#include "platform/rounding.h"

#if defined(__linux__)
#include <linux/kd.h>
#include <sys/ioctl.h>
#endif

namespace quorl {

namespace {

#if defined(__linux__)
constexpr double SpeakerClockHz = 1193180;  // the PC timer that divides down to the tone

long divisor(double frequency) { return nearestAway(SpeakerClockHz / frequency); }

class SpeakerVoice : public Voice {
public:
    explicit SpeakerVoice(int fd) : fd_(fd) {}

    bool play(const std::vector<Note>& notes, double start, Clock& clock) override {
        Silencer guard{this};  // the tone must not outlive an exception from the clock
        double at = start;
        for (const Note& note : notes) {
            const double begins = at;
            at += note.length();
            if (note.frequency <= 0 || begins + note.sounding <= clock.monotonic()) continue;
            clock.pumpUntil(begins);
            if (!tone(divisor(note.frequency))) return false;
            clock.pumpUntil(begins + note.sounding);
            if (!tone(0)) return false;
        }
        return true;
    }

    bool beep() override {
        const long ms = nearestAway(BeepSeconds * 1000);
        return ioctl(fd_, KDMKTONE, (ms << 16) | divisor(BeepFrequency)) == 0;
    }

    std::string_view name() const override { return "console speaker"; }

private:
    struct Silencer {
        SpeakerVoice* voice;
        ~Silencer() { voice->tone(0); }
    };

    bool tone(long count) { return ioctl(fd_, KIOCSOUND, count) == 0; }

    int fd_;
};
#endif

} // namespace

std::unique_ptr<Voice> openSpeakerVoice(int ttyFd) {
#if defined(__linux__)
    // Asking for silence is harmless and fails on anything but a virtual console.
    if (ttyFd >= 0 && ioctl(ttyFd, KIOCSOUND, 0) == 0) return std::make_unique<SpeakerVoice>(ttyFd);
#else
    (void)ttyFd;
#endif
    return nullptr;
}

} // namespace quorl
