// The voice's samples measured as a listener would hear them: the program's three tunes and the
// beep, pitch and spans note by note, across sample rates, and free of clicks at note edges.
#include <gtest/gtest.h>

#include <cstdlib>

#include "screens/alarm/alarm.h"
#include "platform/sound/music.h"
#include "platform/sound/sound_synth.h"
#include "sound_analysis.h"

namespace quorl {
namespace {

using test::analyse;
using test::ExpectedNote;
using test::expectHeard;

std::vector<test::HeardNote> heardTune(std::string_view tune, MusicState& state, int rate) {
    return analyse(renderNotes(parseTune(tune, state), rate), rate);
}

class SynthAtRate : public ::testing::TestWithParam<int> {};

TEST_P(SynthAtRate, AlarmTuneNoteByNote) {
    MusicState state;
    const auto heard = heardTune(AlarmTune, state, GetParam());  // the one the alarm plays
    expectHeard(heard, test::expectedAlarm());
    if (GetParam() == SynthRate) {
        for (const auto& n : heard)
            std::printf("alarm note: %8.2f Hz  sounding %7.3f ms  silent %6.3f ms\n", n.frequency,
                        n.sounding * 1000, n.silent * 1000);
    }
}

TEST_P(SynthAtRate, BeepIs800HzForAQuarterSecond) {
    // Whole-sample half periods would give 816 Hz at 44.1 kHz; the accumulator must not.
    const auto heard = analyse(renderBeep(GetParam()), GetParam());
    expectHeard(heard, {{800, 0.25, 0}});
}

TEST_P(SynthAtRate, NoteLengthCarriesFromOneTuneToTheNext) {
    MusicState state;
    const double b = 1980, c = 1056, a = 1760;
    expectHeard(heardTune("l12b", state, GetParam()), {{b, 1.0 / 6 * 7 / 8, 1.0 / 6 / 8}});
    EXPECT_EQ(state.length, 12);
    const double s = 1.0 / 6 * 7 / 8, q = 1.0 / 6 / 8;
    expectHeard(heardTune("bcab", state, GetParam()), {{b, s, q}, {c, s, q}, {a, s, q}, {b, s, q}});
}

TEST_P(SynthAtRate, RefusalTuneAtTheStartingLengthIsFourQuarterNotes) {
    MusicState state;
    const double s = 0.5 * 7 / 8, q = 0.5 / 8;
    expectHeard(heardTune("bcab", state, GetParam()),
                {{1980, s, q}, {1056, s, q}, {1760, s, q}, {1980, s, q}});
}

INSTANTIATE_TEST_SUITE_P(Rates, SynthAtRate, ::testing::Values(SynthRate, 44100, 22050));

TEST(Synth, SampleCountIsTheTunesLengthWithoutDrift) {
    MusicState state;
    const auto notes = parseTune("l64abcdefgabcdefg6", state);
    EXPECT_EQ(renderNotes(notes, 48000).size(), 35500u);  // 0.739583 s
    EXPECT_EQ(renderNotes(notes, 44100).size(), 32616u);
}

TEST(Synth, EveryNoteStartsAndStopsNearZero) {
    // A jump between silence and full amplitude is the click the ramps are there to prevent.
    MusicState state;
    const auto samples = renderNotes(parseTune("l64abcdefgabcdefg6", state), SynthRate);
    const auto heard = analyse(samples, SynthRate);
    ASSERT_EQ(heard.size(), 14u);
    for (const auto& note : heard) {
        const auto first = static_cast<std::size_t>(std::lround(note.start * SynthRate));
        const auto last = first + static_cast<std::size_t>(std::lround(note.sounding * SynthRate)) - 1;
        EXPECT_LT(std::abs(samples[first]), SynthAmplitude / 20) << "start at " << first;
        EXPECT_LT(std::abs(samples[last]), SynthAmplitude / 20) << "stop at " << last;
        EXPECT_EQ(samples[last + 1], 0);
    }
}

TEST(Synth, PauseIsSilentAndFullNotesReachFullAmplitude) {
    MusicState state;
    const auto samples = renderNotes(parseTune("l4p4a", state), SynthRate);
    ASSERT_EQ(samples.size(), 48000u);
    for (std::size_t i = 0; i < 24000; ++i) ASSERT_EQ(samples[i], 0) << i;
    int peak = 0;
    for (std::size_t i = 24000; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
    EXPECT_EQ(peak, SynthAmplitude);
    expectHeard(analyse(samples, SynthRate), {{1760, 0.5 * 7 / 8, 0.5 / 8}});
}

} // namespace
} // namespace quorl
