// The outputs and the fall-through between them on the virtual clock: a tune takes exactly its
// length and a beep no time, whichever output plays it and however that output fails; the note
// length carries across a change of output; the alarm's cycle of tune and "SAFETY ON".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "screens/alarm/alarm.h"
#include "harness.h"
#include "support/memory_platform.h"
#include "system/sound/sound_output.h"
#include "system/sound/sound_speaker.h"
#include "platform/sound/sound_voice.h"
#include "settings/settings.h"
#include "sound_analysis.h"

namespace quorl {
namespace {

using test::AlarmSeconds;

// Bell rings as the virtual times they happened at.
struct BellLog {
    explicit BellLog(VirtualClock& c) : clock(c) {}
    VirtualClock& clock;
    std::vector<double> rings;
    std::function<void()> ringer() {
        return [this] { rings.push_back(clock.monotonic()); };
    }
};

// A device that misbehaves in a chosen way.
class FakeVoice : public Voice {
public:
    enum class Fault { None, FailsAtOnce, FailsHalfway, ReturnsEarly, FailsOnBeep };
    // The counts live outside, since the chain deletes a voice once it has failed.
    FakeVoice(Fault fault, int& tunes) : fault_(fault), tunes_(tunes) {}

    bool play(const std::vector<Note>& notes, double start, Clock& clock) override {
        ++tunes_;
        switch (fault_) {
        case Fault::FailsAtOnce: return false;
        case Fault::FailsHalfway: clock.pumpUntil(start + totalLength(notes) / 2); return false;
        case Fault::ReturnsEarly: return true;
        default: clock.pumpUntil(start + totalLength(notes)); return true;
        }
    }
    bool beep() override { return fault_ != Fault::FailsOnBeep; }
    std::string_view name() const override { return "fake card"; }

private:
    Fault fault_;
    int& tunes_;
};

std::vector<std::unique_ptr<Voice>> voices(std::unique_ptr<Voice> a, std::unique_ptr<Voice> b) {
    std::vector<std::unique_ptr<Voice>> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
}

TEST(BellVoice, RingsOncePerNoteAtItsStartAndTheTuneTakesItsLength) {
    VirtualClock clock;
    clock.advanceTo(5);
    BellLog bell{clock};
    std::vector<std::unique_ptr<Voice>> only;
    only.push_back(makeBellVoice(bell.ringer()));
    VoiceChain sound(clock, std::move(only));

    sound.playTune("l64abcdefgabcdefg6");
    EXPECT_DOUBLE_EQ(clock.monotonic(), 5 + AlarmSeconds);
    ASSERT_EQ(bell.rings.size(), 14u);
    for (int k = 0; k < 13; ++k) EXPECT_NEAR(bell.rings[k], 5 + k * 0.03125, 1e-9) << k;

    sound.beep();
    EXPECT_EQ(bell.rings.size(), 15u);
    EXPECT_DOUBLE_EQ(clock.monotonic(), 5 + AlarmSeconds);  // the beep takes no time

    sound.playTune("p4");  // a pause rings nothing
    EXPECT_EQ(bell.rings.size(), 15u);
    EXPECT_DOUBLE_EQ(clock.monotonic(), 5 + AlarmSeconds + 0.5);
}

TEST(VoiceChain, TimingSurvivesEveryKindOfDeviceFault) {
    using Fault = FakeVoice::Fault;
    const struct {
        const char* name;
        Fault fault;
        std::size_t bellRings;  // for the alarm tune
        std::size_t voicesAfter;
    } cases[] = {
        {"works", Fault::None, 0, 2},
        {"fails at once", Fault::FailsAtOnce, 14, 1},
        {"fails halfway", Fault::FailsHalfway, 3, 1},  // the bell takes the notes not yet over
        {"returns early", Fault::ReturnsEarly, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        BellLog bell{clock};
        int tunes = 0;
        auto fake = std::make_unique<FakeVoice>(c.fault, tunes);
        VoiceChain sound(clock, voices(std::move(fake), makeBellVoice(bell.ringer())));
        EXPECT_EQ(sound.voiceName(), "fake card");

        sound.playTune("l64abcdefgabcdefg6");
        EXPECT_DOUBLE_EQ(clock.monotonic(), AlarmSeconds);
        EXPECT_EQ(bell.rings.size(), c.bellRings);
        EXPECT_EQ(sound.voicesLeft(), c.voicesAfter);
        // The name reported is that of the voice still playing, after any fall-through.
        EXPECT_EQ(sound.voiceName(), c.voicesAfter == 2 ? "fake card" : "terminal bell");

        // A failed device is not tried again: the next tune goes straight to the bell.
        sound.playTune("l64abcdefgabcdefg6");
        EXPECT_DOUBLE_EQ(clock.monotonic(), 2 * AlarmSeconds);
        EXPECT_EQ(tunes, c.voicesAfter == 2 ? 2 : 1);
    }
}

TEST(VoiceChain, BeepFallsThroughWithoutTakingTime) {
    VirtualClock clock;
    BellLog bell{clock};
    int tunes = 0;
    auto fake = std::make_unique<FakeVoice>(FakeVoice::Fault::FailsOnBeep, tunes);
    VoiceChain sound(clock, voices(std::move(fake), makeBellVoice(bell.ringer())));
    sound.beep();
    EXPECT_EQ(bell.rings, std::vector<double>{0.0});
    EXPECT_EQ(sound.voicesLeft(), 1u);
    EXPECT_EQ(clock.monotonic(), 0);
}

TEST(VoiceChain, NoteLengthCarriesAcrossAChangeOfOutput) {
    const struct {
        const char* first;
        double refusalSeconds;
    } cases[] = {{"l12b", 4 / 6.0}, {"", 4 * 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        VirtualClock clock;
        BellLog bell{clock};
        int tunes = 0;
        auto fake = std::make_unique<FakeVoice>(FakeVoice::Fault::FailsHalfway, tunes);
        VoiceChain sound(clock, voices(std::move(fake), makeBellVoice(bell.ringer())));
        sound.playTune(c.first);
        const double start = clock.monotonic();
        sound.playTune("bcab");
        EXPECT_NEAR(clock.monotonic() - start, c.refusalSeconds, 1e-9);
    }
}

TEST(SoundOutput, WhicheverOutputIsChosenTunesTakeTheirLengthAndNothingIsPrinted) {
    // On a machine without a sound card this ends at the bell; with one, at the card.
    VirtualClock clock;
    BellLog bell{clock};
    testing::internal::CaptureStderr();
    {
        auto sound = makeSound(clock, bell.ringer(), -1);
        sound->beep();
        EXPECT_EQ(clock.monotonic(), 0);
        sound->playTune("l64abcdefgabcdefg6");
        EXPECT_DOUBLE_EQ(clock.monotonic(), AlarmSeconds);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SpeakerVoice, RefusedOnAnythingButAVirtualConsole) {
    EXPECT_EQ(openSpeakerVoice(-1), nullptr);
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    EXPECT_EQ(openSpeakerVoice(null), nullptr);
    close(null);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(openSpeakerVoice(pipeFds[1]), nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(AlarmSound, TuneAndSafetyOnEveryCycleOfVirtualTime) {
    // Each cycle is one run of the tune on the clock, then "SAFETY ON": just before the end of
    // the first run nothing is written yet, just after it the notice is there.
    const struct {
        double limit;
        bool safetyOn;
        std::size_t rings;
    } cases[] = {
        {AlarmSeconds - 1e-4, false, 14},
        {AlarmSeconds + 1e-4, true, 15},
        {3 * AlarmSeconds - 1e-4, true, 3 * 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        MemoryPlatform mp;
        BellLog bell{mp.clock};
        std::vector<std::unique_ptr<Voice>> only;
        only.push_back(makeBellVoice(bell.ringer()));
        VoiceChain sound(mp.clock, std::move(only));
        Platform io{mp.console, mp.keyboard, mp.clock, mp.random, sound, mp.files, mp.terminalLock};
        Program p(io);
        restoreDefaults(p.settings);
        mp.clock.limit = c.limit;
        EXPECT_THROW(raiseAlarm(p), SimulationEnd);
        EXPECT_EQ(test::rowUtf8(mp.console, 1).starts_with("SAFETY ON"), c.safetyOn);
        ASSERT_EQ(bell.rings.size(), c.rings);
        for (std::size_t cycle = 0; cycle * 14 < c.rings; ++cycle)
            EXPECT_NEAR(bell.rings[cycle * 14], cycle * AlarmSeconds, 1e-9);
    }
}

} // namespace
} // namespace quorl
