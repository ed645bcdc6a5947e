// A voice opened on first use: nothing is opened before a sound, the opening happens once, and a
// device that cannot be opened lets the next voice play the same sound.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/sound/lazy_voice.h"
#include "support/memory_platform.h"
#include "platform/sound/sound_voice.h"

namespace quorl {
namespace {

struct Counts {
    int opens = 0, plays = 0, beeps = 0;
};

class CountingVoice : public Voice {
public:
    explicit CountingVoice(Counts& c) : c_(c) {}
    bool play(const std::vector<Note>&, double, Clock&) override { return ++c_.plays, true; }
    bool beep() override { return ++c_.beeps, true; }
    std::string_view name() const override { return "counting"; }

private:
    Counts& c_;
};

std::unique_ptr<Voice> lazy(Counts& c, bool opens) {
    return makeLazyVoice("card", [&c, opens]() -> std::unique_ptr<Voice> {
        ++c.opens;
        if (!opens) return nullptr;
        return std::make_unique<CountingVoice>(c);
    });
}

TEST(LazyVoice, OpensOnceAtTheFirstSound) {
    VirtualClock clock;
    Counts card;
    std::vector<std::unique_ptr<Voice>> voices;
    voices.push_back(lazy(card, true));
    VoiceChain chain(clock, std::move(voices));
    EXPECT_EQ(card.opens, 0);
    chain.playTune("l12b");
    chain.beep();
    chain.playTune("bcab");
    EXPECT_EQ(card.opens, 1);
    EXPECT_EQ(card.plays, 2);
    EXPECT_EQ(card.beeps, 1);
}

TEST(LazyVoice, ADeviceThatCannotOpenFallsThroughForEitherFirstSound) {
    for (const bool beepFirst : {false, true}) {
        SCOPED_TRACE(beepFirst ? "beep first" : "tune first");
        VirtualClock clock;
        Counts card, bell;
        std::vector<std::unique_ptr<Voice>> voices;
        voices.push_back(lazy(card, false));
        voices.push_back(std::make_unique<CountingVoice>(bell));
        VoiceChain chain(clock, std::move(voices));
        if (beepFirst) chain.beep();
        chain.playTune("l64abcdefgabcdefg6");
        chain.playTune("l12b");
        EXPECT_EQ(card.opens, 1);
        EXPECT_EQ(chain.voicesLeft(), 1u);
        EXPECT_EQ(bell.plays, 2);
        EXPECT_EQ(bell.beeps, beepFirst ? 1 : 0);
        // The tunes still take their whole length: 13 * 2/64 + 2/6, then 2/12 seconds.
        EXPECT_NEAR(clock.monotonic(), 13 * 2.0 / 64 + 2.0 / 6 + 2.0 / 12, 1e-9);
    }
}

} // namespace
} // namespace quorl
