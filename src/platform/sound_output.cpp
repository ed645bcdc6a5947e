// The output chooser, and the last resort: the terminal bell once per note.
#include "platform/sound_output.h"

#include "platform/music.h"

namespace quorl {

namespace {

// Sounds beeps and tunes on the terminal bell alone: a pitched note rings as it begins, a rest
// stays silent, and both are slept out on the clock.
class BellSound : public Sound {
public:
    BellSound(Clock& clock, std::function<void()> ringBell)
        : clock_(clock), ringBell_(std::move(ringBell)) {}

    void beep() override { ring(); }

    void playTune(std::string_view tune) override {
        double at = clock_.monotonic();
        for (const Note& note : parseTune(tune, state_)) {
            if (note.frequency > 0) ring();
            // Summed from the tune's start, so late wake-ups do not add up: notes of 0.5 and 0.25
            // s end at start + 0.5 and start + 0.75.
            at += note.length();
            clock_.sleepUntil(at);
        }
    }

private:
    void ring() {
        if (ringBell_) ringBell_();
    }

    Clock& clock_;
    std::function<void()> ringBell_;
    MusicState state_;
};

} // namespace

std::unique_ptr<Sound> makeSound(Clock& clock, std::function<void()> ringBell, int /*ttyFd*/) {
    return std::make_unique<BellSound>(clock, std::move(ringBell));
}

} // namespace quorl
