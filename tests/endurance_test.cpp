// Endurance on the in-memory platform: a simulated day of idle mode with the moving prompt and
// 10,000 alarm cycles, with the heap and the open file descriptors counted along the way.
#include <gtest/gtest.h>

#include <malloc.h>

#include <filesystem>
#include <vector>

#include "app/driver.h"
#include "support/memory_platform.h"
#include "platform/sound/music.h"

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer malloc's own statistics stay empty; its allocator counts instead.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quorl {
namespace {

std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The first directory listing allocates once for good; tests call this before they sample.
std::size_t openFiles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

struct Sample {
    std::size_t heap, files;
};

// Sounds that keep no record (a recording would grow by itself), each taking its time on the
// virtual clock; samples the counts every `every` tunes and ends the run after `total`.
class CountingSound : public Sound {
public:
    CountingSound(VirtualClock& clock, long every, long total)
        : clock_(clock), every_(every), total_(total) {
        samples.reserve(64);  // so the samples themselves do not move the count
    }
    void beep() override {}
    void playTune(std::string_view tune) override {
        clock_.advanceTo(clock_.monotonic() + totalLength(parseTune(tune, state_)));
        if (++tunes % every_ == 0) samples.push_back({heapInUse(), openFiles()});
        if (tunes >= total_) throw SimulationEnd();
    }
    long tunes = 0;
    std::vector<Sample> samples;

private:
    VirtualClock& clock_;
    MusicState state_;
    long every_, total_;
};

// Samples every virtual hour while the program sleeps (the moving prompt's one-second waits).
class SamplingClock : public VirtualClock {
public:
    SamplingClock() { samples.reserve(64); }
    void pumpUntil(double deadline) override {
        VirtualClock::pumpUntil(deadline);
        if (monotonic() >= nextSample_) {
            samples.push_back({heapInUse(), openFiles()});
            nextSample_ += 3600;
        }
    }
    std::vector<Sample> samples;

private:
    double nextSample_ = 3600;
};

// Flat: the first sample is the warm-up; from the second on, none is larger than the second,
// so a leak of even one allocation per hour or per thousand cycles shows.
void expectFlat(const std::vector<Sample>& samples) {
    ASSERT_GE(samples.size(), 5u);
    for (std::size_t i = 2; i < samples.size(); ++i) {
        EXPECT_LE(samples[i].heap, samples[1].heap) << "sample " << i;
        EXPECT_EQ(samples[i].files, samples[1].files) << "sample " << i;
    }
}

TEST(Endurance, DayOfIdleModeWithTheMovingPromptKeepsMemoryAndFilesFlat) {
    openFiles();
    SamplingClock clock;
    clock.limit = 86400;
    Console console;
    ScriptedKeyboard keyboard(clock);
    ScriptedRandom random;
    CountingSound sound(clock, 1 << 30, 1L << 40);
    MemoryFiles files;
    RecordingTerminalLock terminalLock;
    Platform io{console, keyboard, clock, random, sound, files, terminalLock};
    // No quorl.dat: the defaults, idle mode; no key ever comes.
    EXPECT_THROW(runProgram(io), SimulationEnd);
    // A step a second after the first 120 s, one tone per 101 steps.
    EXPECT_GE(sound.tunes, (86400 - 120 - 100) / 102);
    EXPECT_EQ(clock.samples.size(), 23u);
    expectFlat(clock.samples);
    bool prompt = false;
    for (int r = 1; r <= Console::Rows; ++r)
        prompt |= console.rowText(r).find("Enter Security Code") != std::string::npos;
    EXPECT_TRUE(prompt) << "the moving prompt, not the lock screen, is on the console";
}

TEST(Endurance, TenThousandAlarmCyclesKeepMemoryAndFilesFlat) {
    openFiles();
    MemoryPlatform m;
    CountingSound sound(m.clock, 1000, 10000);
    Platform io{m.console, m.keyboard, m.clock, m.random, sound, m.files, m.terminalLock};
    m.keyboard.typeText("abc");
    EXPECT_THROW(runProgram(io), SimulationEnd);
    EXPECT_EQ(sound.tunes, 10000);
    EXPECT_EQ(m.files.files["log.alm"].size(), 37u);
    EXPECT_EQ(m.console.rowText(1).substr(0, 9), "SAFETY ON");
    expectFlat(sound.samples);
}

} // namespace
} // namespace quorl
