// The real ALSA code without a sound card: the file device records what would be played into a
// WAV file, which is measured like the synthesised samples; devices that cannot open or fail on
// write fall through with the timing intact and without a word on the terminal.
#ifdef QUORL_HAVE_ALSA

#include <gtest/gtest.h>

#include "alsa_file_device.h"
#include "app/sound_check.h"
#include "system/sound/alsa_voice.h"
#include "platform/sound/lazy_voice.h"
#include "support/memory_platform.h"
#include "platform/sound/sound_synth.h"
#include "sound_analysis.h"
#include "temp_dir.h"

namespace quorl {
namespace {

using test::AlarmSeconds;
using test::fileDevice;
using test::readWav;
using test::Wav;

// A chain of the ALSA file device and a bell that counts its rings.
struct Recorder {
    explicit Recorder(const std::string& device) {
        std::vector<std::unique_ptr<Voice>> v;
        auto card = openAlsaVoice(device);
        opened = card != nullptr;
        if (card) v.push_back(std::move(card));
        v.push_back(makeBellVoice([this] { ++rings; }));
        sound = std::make_unique<VoiceChain>(clock, std::move(v));
    }
    VirtualClock clock;
    int rings = 0;
    bool opened = false;
    std::unique_ptr<VoiceChain> sound;
};

TEST(AlsaFile, AlarmTuneIsRecordedNoteByNoteAndTakesItsLength) {
    const test::TempDir dir;
    const std::string path = dir.file("alarm.wav");
    {
        Recorder r(fileDevice(path));
        ASSERT_TRUE(r.opened);
        r.sound->playTune("l64abcdefgabcdefg6");
        EXPECT_DOUBLE_EQ(r.clock.monotonic(), AlarmSeconds);
        EXPECT_EQ(r.rings, 0);
        EXPECT_EQ(r.sound->voicesLeft(), 2u);
    }
    const Wav w = readWav(path);
    EXPECT_EQ(w.rate, SynthRate);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 16);
    ASSERT_EQ(w.samples.size(), 35500u);  // 0.7396 s at 48 kHz
    const auto heard = test::analyse(w.samples, w.rate);
    test::expectHeard(heard, test::expectedAlarm());
    for (const auto& n : heard)
        std::printf("recorded alarm note: %8.2f Hz  sounding %7.3f ms  silent %6.3f ms\n",
                    n.frequency, n.sounding * 1000, n.silent * 1000);
}

TEST(AlsaFile, BeepReturnsAtOnceAndIsRecordedWhole) {
    const test::TempDir dir;
    const std::string path = dir.file("beep.wav");
    {
        Recorder r(fileDevice(path));
        ASSERT_TRUE(r.opened);
        r.sound->beep();
        EXPECT_EQ(r.clock.monotonic(), 0);
    }  // leaving lets the beep finish
    const Wav w = readWav(path);
    ASSERT_EQ(w.samples.size(), 12000u);
    test::expectHeard(test::analyse(w.samples, w.rate), {{800, 0.25, 0}});
}

TEST(AlsaFile, ShortToneThenRefusalTuneKeepsLengthTwelve) {
    const test::TempDir dir;
    const std::string path = dir.file("refusal.wav");
    {
        Recorder r(fileDevice(path));
        ASSERT_TRUE(r.opened);
        r.sound->playTune("l12b");
        r.sound->playTune("bcab");
        EXPECT_NEAR(r.clock.monotonic(), 5 / 6.0, 1e-9);
    }
    const Wav w = readWav(path);
    ASSERT_EQ(w.samples.size(), 40000u);
    const double s = 1 / 6.0 * 7 / 8, q = 1 / 6.0 / 8;
    test::expectHeard(test::analyse(w.samples, w.rate),
                      {{1980, s, q}, {1980, s, q}, {1056, s, q}, {1760, s, q}, {1980, s, q}});
}

// quorl --test-sound on the chain the program builds: the card opened at the first sound, the
// bell behind it. The tune and the beep are recorded whole and the card is named; a card that
// cannot open leaves them to the bell, which is named instead, unless no bell reached a
// terminal: then no output played them.
TEST(SoundCheck, PlaysTheAlarmTuneAndTheBeepAndNamesTheOutputThatPlayedThem) {
    const test::TempDir dir;
    const std::string path = dir.file("check.wav");
    const struct {
        const char* name;
        std::string device;
        bool terminal;
        bool played;
        std::string line;
        int rings;
    } cases[] = {
        {"card", fileDevice(path), false, true,
         "quorl: the alarm tune and the beep went to the sound card through ALSA", 0},
        {"no card", "quorl_no_such_pcm", true, true,
         "quorl: the alarm tune and the beep went to the terminal bell", 15},
        {"no card, no terminal", "quorl_no_such_pcm", false, false,
         "quorl: no output could play the alarm tune and the beep: no sound card or console "
         "speaker, and no terminal to ring the bell on", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        int rings = 0;
        SoundCheckResult result;
        testing::internal::CaptureStderr();
        {
            std::vector<std::unique_ptr<Voice>> v;
            v.push_back(makeLazyVoice("sound card through ALSA",
                                      [&c] { return openAlsaVoice(c.device); }));
            v.push_back(makeBellVoice([&rings] { ++rings; }));
            VoiceChain sound(clock, std::move(v));
            result = playSoundCheck(sound, c.terminal);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result.played, c.played);
        EXPECT_EQ(result.line, c.line);
        EXPECT_DOUBLE_EQ(clock.monotonic(), AlarmSeconds);  // once, and the beep takes no time
        EXPECT_EQ(rings, c.rings);
    }
    const Wav w = readWav(path);
    ASSERT_EQ(w.samples.size(), 35500u + 12000u);
    auto expected = test::expectedAlarm();
    expected.push_back({800, 0.25, 0});
    test::expectHeard(test::analyse(w.samples, w.rate), expected);
}

TEST(AlsaFallThrough, DeviceThatCannotOpenOrFailsOnWriteLeavesTimingIntact) {
    const struct {
        const char* name;
        std::string device;
        bool opens;
    } cases[] = {
        {"no such device", "quorl_no_such_pcm", false},
        {"unwritable file", "file:'/nonexistent-dir/out.wav',wav", true},
        {"full disk", "file:'/dev/full',raw", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        {
            Recorder r(c.device);
            EXPECT_EQ(r.opened, c.opens);
            r.sound->playTune("l64abcdefgabcdefg6");
            EXPECT_DOUBLE_EQ(r.clock.monotonic(), AlarmSeconds);
            EXPECT_EQ(r.rings, 14);  // the bell took over from the first note
            r.sound->beep();
            EXPECT_EQ(r.rings, 15);
            EXPECT_DOUBLE_EQ(r.clock.monotonic(), AlarmSeconds);
            EXPECT_EQ(r.sound->voicesLeft(), 1u);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

} // namespace
} // namespace quorl

#endif
