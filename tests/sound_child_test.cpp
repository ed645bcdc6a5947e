// The voice in a child process: its messages, a child that keeps nothing of the program (no
// descriptor but its socket, no handler, no held signal, no terminal), and a child that dies,
// stops, hangs or never opens, after which the next voice plays with the timing intact.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "system/sound/sound_child.h"
#include "support/memory_platform.h"
#include "temp_dir.h"
#ifdef QUORL_HAVE_ALSA
#include "alsa_file_device.h"
#include "app/sound_check.h"
#include "system/sound/alsa_voice.h"
#include "platform/sound/sound_synth.h"
#include "system/clock.h"
#include "sound_analysis.h"
#endif

namespace quorl {
namespace {

bool sameNotes(const std::vector<Note>& a, const std::vector<Note>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].frequency != b[i].frequency || a[i].sounding != b[i].sounding ||
            a[i].silent != b[i].silent)
            return false;
    return true;
}

TEST(SoundRequest, WhatIsEncodedDecodesTheSameAndTheNotesAreCapped) {
    MusicState state;
    const std::vector<Note> alarm = parseTune("l64abcdefgabcdefg6", state);
    std::vector<Note> long_(MaxRequestNotes + 10, Note{440, 0.1, 0.01});
    const struct {
        const char* name;
        SoundRequest sent;
        std::size_t notes;
    } cases[] = {
        {"beep", {true, 0, {}}, 0},
        {"alarm tune", {false, 12345.678, alarm}, alarm.size()},
        {"no notes", {false, 1, {}}, 0},
        {"pause only", {false, 2, {Note{0, 0, 0.5}}}, 1},
        {"too many notes", {false, 3, long_}, MaxRequestNotes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = decodeSoundRequest(encodeSoundRequest(c.sent));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->beep, c.sent.beep);
        EXPECT_EQ(got->start, c.sent.start);
        const std::vector<Note> expected(c.sent.notes.begin(),
                                         c.sent.notes.begin() + static_cast<long>(c.notes));
        EXPECT_TRUE(sameNotes(got->notes, expected));
    }
}

TEST(SoundRequest, AMessageOfAnyOtherShapeOrWithImpossibleValuesIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string tune = encodeSoundRequest({false, 5, {Note{440, 0.1, 0.1}}});
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"empty", ""},
        {"unknown kind", "x"},
        {"beep with more", "bb"},
        {"tune without its start", "t1234"},
        {"half a note", tune.substr(0, tune.size() - 4)},
        {"a note too many", std::string(1, 't') +
                                std::string(8 + (MaxRequestNotes + 1) * 24, '\0')},
        {"start not a number", encodeSoundRequest({false, nan, {}})},
        {"start infinite", encodeSoundRequest({false, inf, {}})},
        {"negative pitch", encodeSoundRequest({false, 1, {Note{-1, 0.1, 0}}})},
        {"pitch not a number", encodeSoundRequest({false, 1, {Note{nan, 0.1, 0}}})},
        {"negative sounding", encodeSoundRequest({false, 1, {Note{440, -0.1, 0}}})},
        {"silence of a day", encodeSoundRequest({false, 1, {Note{440, 0.1, 86400}}})},
        {"sounding infinite", encodeSoundRequest({false, 1, {Note{440, inf, 0}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeSoundRequest(c.message).has_value());
    }
}

// The children of this process (one thread: the test's).
std::vector<pid_t> children() {
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
    std::vector<pid_t> pids;
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
}

char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Polls (every 10 ms, for at most 5 s) until the condition holds.
template <typename F>
bool eventually(F done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

std::string nameOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    return "";
}

std::size_t openDescriptors(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    std::size_t n = 0;
    while (dirent* e = dir ? readdir(dir) : nullptr)
        if (e->d_name[0] != '.') ++n;
    if (dir) closedir(dir);
    return n;
}

// In the child: takes every sound, or fails, hangs or crashes where the test says.
enum class Fault { None, FailsToPlay, HangsInPlay };
constexpr const char* HungName = "hung";
class ChildSideVoice : public Voice {
public:
    explicit ChildSideVoice(Fault fault) : fault_(fault) {}
    bool play(const std::vector<Note>&, double, Clock&) override {
        // Its new name is the sign that it has taken the tune it hangs in.
        if (fault_ == Fault::HangsInPlay)
            for (prctl(PR_SET_NAME, HungName);;) pause();
        return fault_ != Fault::FailsToPlay;
    }
    bool beep() override { return true; }
    std::string_view name() const override { return "child side"; }

private:
    Fault fault_;
};

// A chain of the child's voice and a bell that counts its rings, on the virtual clock. A child
// that crashes leaves no core file behind.
struct Chain {
    explicit Chain(std::function<std::unique_ptr<Voice>()> open) {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::vector<std::unique_ptr<Voice>> v;
        auto child = startChildVoice("card", std::move(open));
        started = child != nullptr;
        if (child) v.push_back(std::move(child));
        v.push_back(makeBellVoice([this] { ++rings; }));
        sound = std::make_unique<VoiceChain>(clock, std::move(v));
    }
    VirtualClock clock;
    int rings = 0;
    bool started = false;
    std::unique_ptr<VoiceChain> sound;
};

constexpr const char* Tune = "l8cdef";  // four notes of a quarter second

TEST(SoundChild, KeepsNothingOfTheProgram) {
    // What a child could inherit: a descriptor (the terminal's, in the program), a handler
    // (those that hand the terminal back), a held signal, the session (the terminal's).
    const int spare = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(spare, 0);
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigaction(SIGUSR1, &sa, nullptr);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGUSR2);
    sigprocmask(SIG_BLOCK, &held, nullptr);

    Chain chain([] { return std::make_unique<ChildSideVoice>(Fault::None); });
    ASSERT_TRUE(chain.started);
    ASSERT_EQ(children().size(), 1u);
    const pid_t child = children()[0];
    EXPECT_EQ(openDescriptors(child), 4u);  // /dev/null as 0, 1 and 2, and its socket
    EXPECT_EQ(statusField(child, "SigCgt"), "\t0000000000000000");
    EXPECT_EQ(statusField(child, "SigBlk"), "\t0000000000000000");
    EXPECT_EQ(getsid(child), child);
    EXPECT_NE(statusField(getpid(), "SigCgt"), "\t0000000000000000");
    ::close(spare);

    // The program's end ends the child, and the program does not wait past it.
    chain.sound.reset();
    EXPECT_TRUE(children().empty());
}

// After the first tune, the child is hurt; the next tune goes to the bell, whole and on time,
// and the child is gone (ended and reaped), whatever became of it.
TEST(SoundChild, DiesStopsOrFailsAndTheBellPlaysTheNextTuneOnTime) {
    const struct {
        const char* name;
        Fault fault;
        int signal;
        char state;  // what the child is before the next tune
    } cases[] = {
        {"killed by a fault", Fault::None, SIGSEGV, 'Z'},
        {"killed", Fault::None, SIGKILL, 'Z'},
        {"stopped", Fault::None, SIGSTOP, 'T'},
        {"its device fails", Fault::FailsToPlay, 0, 'Z'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fault fault = c.fault;
        Chain chain([fault] { return std::make_unique<ChildSideVoice>(fault); });
        ASSERT_TRUE(chain.started);
        const pid_t child = children().at(0);
        chain.sound->playTune(Tune);
        EXPECT_EQ(chain.rings, 0);
        if (c.signal) kill(child, c.signal);
        ASSERT_TRUE(eventually([&] { return stateOf(child) == c.state; }));
        chain.sound->playTune(Tune);
        EXPECT_EQ(chain.rings, 4);
        EXPECT_EQ(chain.sound->voicesLeft(), 1u);
        EXPECT_DOUBLE_EQ(chain.clock.monotonic(), 2.0);
        EXPECT_TRUE(eventually([] { return children().empty(); }));
    }
}

// A child that takes a tune and never reads again: the tunes are never waited for, and the bell
// takes over at the fourth, the second in a row to find the tune before it still unread (the
// second tune waits in the queue from then on). Its queue holds a few dozen tunes: were it the
// full queue that told, the alarm would be silent for half a minute.
TEST(SoundChild, HangsAndTheBellTakesOverWithoutAWait) {
    Chain chain([] { return std::make_unique<ChildSideVoice>(Fault::HangsInPlay); });
    ASSERT_TRUE(chain.started);
    const pid_t child = children().at(0);
    chain.sound->playTune(Tune);
    ASSERT_TRUE(eventually([&] { return nameOf(child) == HungName; }));
    int tunes = 1;
    while (chain.sound->voicesLeft() == 2 && tunes < 1000) {
        chain.sound->playTune(Tune);
        ++tunes;
    }
    EXPECT_EQ(tunes, 4);
    EXPECT_EQ(chain.sound->voicesLeft(), 1u);
    EXPECT_DOUBLE_EQ(chain.clock.monotonic(), tunes * 1.0);
    EXPECT_EQ(chain.rings, 4);  // the tune that found it hung went to the bell
    chain.sound->playTune(Tune);
    EXPECT_EQ(chain.rings, 8);
    EXPECT_TRUE(eventually([] { return children().empty(); }));
}

// A child whose voice does not open, crashes while opening, or says nothing for a second: no
// voice, the child gone, and the bell plays the very first tune.
TEST(SoundChild, ThatDoesNotOpenLeavesTheFirstTuneToTheBell) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<Voice>()> open;
    } cases[] = {
        {"no device", [] { return std::unique_ptr<Voice>(); }},
        {"crashes", []() -> std::unique_ptr<Voice> { raise(SIGSEGV); return nullptr; }},
        {"throws", []() -> std::unique_ptr<Voice> { throw std::runtime_error("no"); }},
        {"never answers", []() -> std::unique_ptr<Voice> { for (;;) pause(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain(c.open);
        EXPECT_FALSE(chain.started);
        chain.sound->playTune(Tune);
        EXPECT_EQ(chain.rings, 4);
        EXPECT_DOUBLE_EQ(chain.clock.monotonic(), 1.0);
        EXPECT_TRUE(eventually([] { return children().empty(); }));
    }
}

#ifdef QUORL_HAVE_ALSA
using test::soundLibraryMapped;

// quorl --test-sound's path through the card in a child, on the real clock: what the child
// records is the whole tune and the whole beep, and the library is never mapped here.
TEST(SoundChild, PlaysTheAlarmTuneAndTheBeepThroughTheCardWhileTheProgramNeverMapsIt) {
    const test::TempDir dir;
    const std::string path = dir.file("child.wav");
    std::string line;
    {
        SystemClock clock;
        std::vector<std::unique_ptr<Voice>> v;
        v.push_back(startChildVoice("sound card through ALSA", [&path] {
            return openAlsaVoice(test::fileDevice(path));
        }));
        ASSERT_NE(v.back(), nullptr);
        v.push_back(makeBellVoice({}));
        VoiceChain sound(clock, std::move(v));
        line = playSoundCheck(sound, false).line;  // the card needs no terminal
        EXPECT_FALSE(soundLibraryMapped());
    }
    EXPECT_EQ(line, "quorl: the alarm tune and the beep went to the sound card through ALSA");
    EXPECT_TRUE(children().empty());
    std::ifstream in(path, std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    std::vector<std::int16_t> samples((wav.size() - data - 8) / 2);
    std::memcpy(samples.data(), wav.data() + data + 8, samples.size() * 2);
    auto expected = test::expectedAlarm();
    expected.push_back({800, 0.25, 0});
    test::expectHeard(test::analyse(samples, SynthRate), expected);
}
#endif

} // namespace
} // namespace quorl
