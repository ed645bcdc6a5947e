// A voice opened on first use: nothing is opened before a sound, the opening happens once, a
// device that cannot be opened lets the next voice play the same sound, and the time an opening
// takes costs the tune none of its notes.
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

// An opening that takes a tenth of a second (a child to start, a library that loads slowly, a
// sound server that answers late), whether it opens or not: the tune starts once the output
// can sound, so all 14 notes of the alarm ring, each on its time from there, and the tune
// still takes its whole length after it. Started before the opening, the first three would be
// over, and skipped.
TEST(LazyVoice, TheTimeAnOpeningTakesCostsTheTuneNoNote) {
    constexpr double Opening = 0.1;
    constexpr double AlarmSeconds = 13 * 2.0 / 64 + 2.0 / 6;
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opens" : "does not open");
        VirtualClock clock;
        clock.advanceTo(5);
        std::vector<double> rings;
        const auto bell = [&] { return makeBellVoice([&] { rings.push_back(clock.monotonic()); }); };
        std::vector<std::unique_ptr<Voice>> voices;
        voices.push_back(makeLazyVoice("card", [&, opens]() -> std::unique_ptr<Voice> {
            clock.advanceTo(clock.monotonic() + Opening);
            return opens ? bell() : nullptr;
        }));
        voices.push_back(bell());
        VoiceChain chain(clock, std::move(voices));
        chain.playTune("l64abcdefgabcdefg6");
        ASSERT_EQ(rings.size(), 14u);
        for (std::size_t k = 0; k < 13; ++k) EXPECT_NEAR(rings[k], 5 + Opening + k / 32.0, 1e-9) << k;
        EXPECT_NEAR(clock.monotonic(), 5 + Opening + AlarmSeconds, 1e-9);
        EXPECT_EQ(chain.voicesLeft(), opens ? 2u : 1u);
    }
}

} // namespace
} // namespace quorl
