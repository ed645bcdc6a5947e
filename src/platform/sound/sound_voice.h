// The outputs a tune can go to, and the Sound that tries them in order: a voice that fails is
// dropped for good and the next one carries on, with the tune's timing kept on the clock.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/sound/music.h"
#include "platform/platform.h"

namespace quorl {

// One way of making sound. Voices never raise and never write to the terminal except the bell.
class Voice {
public:
    virtual ~Voice() = default;
    // Makes the voice able to sound at once (a device opened at the first sound opens here), so
    // that a tune's clock can start when its first note can be heard; false when it cannot.
    virtual bool ready() { return true; }
    // Sounds the notes as a tune that began at monotonic time `start` (notes already over are
    // skipped). May return before the tune's end; false when the device has failed.
    virtual bool play(const std::vector<Note>& notes, double start, Clock& clock) = 0;
    // Starts the beep and returns at once; false when the device has failed.
    virtual bool beep() = 0;
    // What a person would call this output, as quorl --test-sound reports it.
    virtual std::string_view name() const = 0;
};

// The terminal bell, once per note at the note's start; never fails.
inline constexpr std::string_view BellVoiceName = "terminal bell";
std::unique_ptr<Voice> makeBellVoice(std::function<void()> ringBell);

// Plays through the first voice that works. The music state is kept here, not in the voices,
// so a note length set by one tune holds for the next even when the output has changed.
class VoiceChain : public Sound {
public:
    VoiceChain(Clock& clock, std::vector<std::unique_ptr<Voice>> voices);
    void beep() override;
    // The tune starts once its output is ready to sound, and this returns exactly at that start
    // plus the tune's length on the monotonic clock.
    [[gnu::cold]] void playTune(std::string_view tune) override;
    std::size_t voicesLeft() const { return voices_.size(); }
    // The voice the next sound goes to: the one that has not failed yet.
    std::string_view voiceName() const;

private:
    Clock& clock_;
    std::vector<std::unique_ptr<Voice>> voices_;
    MusicState state_;
};

} // namespace quorl
