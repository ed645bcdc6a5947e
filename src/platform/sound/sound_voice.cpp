// The fall-through between outputs, and the terminal bell as the last of them.
#include "platform/sound/sound_voice.h"

namespace quorl {

namespace {

class BellVoice : public Voice {
public:
    explicit BellVoice(std::function<void()> ringBell) : ringBell_(std::move(ringBell)) {}

    bool play(const std::vector<Note>& notes, double start, Clock& clock) override {
        double at = start;
        for (const Note& note : notes) {
            const double begins = at;
            at += note.length();
            if (note.frequency <= 0 || at <= clock.monotonic()) continue;
            clock.pumpUntil(begins);
            ring();
        }
        return true;
    }

    bool beep() override {
        ring();
        return true;
    }

    std::string_view name() const override { return BellVoiceName; }

private:
    void ring() {
        if (ringBell_) ringBell_();
    }

    std::function<void()> ringBell_;
};

} // namespace

std::unique_ptr<Voice> makeBellVoice(std::function<void()> ringBell) {
    return std::make_unique<BellVoice>(std::move(ringBell));
}

VoiceChain::VoiceChain(Clock& clock, std::vector<std::unique_ptr<Voice>> voices)
    : clock_(clock), voices_(std::move(voices)) {}

std::string_view VoiceChain::voiceName() const {
    return voices_.empty() ? std::string_view("no output") : voices_.front()->name();
}

void VoiceChain::beep() {
    while (!voices_.empty() && !voices_.front()->beep()) voices_.erase(voices_.begin());
}

void VoiceChain::playTune(std::string_view tune) {
    const std::vector<Note> notes = parseTune(tune, state_);
    // An output opened at the first sound (a child to start, a library to load, a device that
    // answers late) would otherwise spend the first notes' time, and they would be skipped.
    while (!voices_.empty() && !voices_.front()->ready()) voices_.erase(voices_.begin());
    const double start = clock_.monotonic();
    while (!voices_.empty() && !voices_.front()->play(notes, start, clock_))
        voices_.erase(voices_.begin());
    // Whatever the voice did, the program waits for the tune's true length and no longer.
    clock_.pumpUntil(start + totalLength(notes));
}

} // namespace quorl
