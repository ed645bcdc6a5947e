// The in-memory platform: a virtual clock that moves only when the program waits, keys scheduled
// at virtual times, recorded sounds, files in a map with faults on demand, and scripted random
// numbers, so whole countdowns and hours of idle prompt run in milliseconds.
#pragma once

#include <functional>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sound/music.h"
#include "platform/platform.h"

namespace quorl {

// Thrown by the virtual platform when a test's run is over (no keys left while the program waits
// for ever, or the time limit reached). No std::exception, which the driver catches, so it ends
// the run however deep the program is.
struct SimulationEnd {};

class VirtualClock : public Clock {
public:
    // Local time at virtual second 0; the monotonic clock starts at 0.
    LocalTime start{20, 12, 2026, 14, 3, 7, 14 * 3600 + 3 * 60 + 7};
    double limit = 1e9;  // virtual seconds after which SimulationEnd is thrown

    LocalTime now() override;
    double monotonic() override { return now_; }
    void pumpUntil(double deadline) override;
    // Moves time forward (used by the keyboard and the sound); throws at the limit.
    void advanceTo(double t);

private:
    double now_ = 0;
};

class ScriptedKeyboard : public Keyboard {
public:
    explicit ScriptedKeyboard(VirtualClock& clock) : clock_(clock) {}
    // A key that arrives at virtual time `at` (0: typed before the program asks).
    void type(const Key& key, double at = 0);
    // Each character of a text as its own key.
    void typeText(const std::string& text, double at = 0);
    Key presentAndPoll() override;
    bool waitForKey(double deadline) override;
    std::size_t pending() const { return buffer_.size() + scheduled_.size(); }
    long polls = 0;
    // A poll that would give one of these keys raises the exception instead (memory running
    // out, a library failing), each time one is typed.
    std::map<Key, std::exception_ptr> failing;
    std::function<void()> onPoll;  // called at each poll, to see the state a key is read in

private:
    void deliverDue();
    VirtualClock& clock_;
    std::deque<Key> buffer_;
    std::multimap<double, Key> scheduled_;
};

class ScriptedRandom : public Random {
public:
    // Values handed out in turn; when they run out a fixed generator takes over.
    std::deque<float> values;
    double seededWith = -1;
    void seed(double s) override { seededWith = s; }
    float next() override;

private:
    unsigned state_ = 12345;
};

class RecordingSound : public Sound {
public:
    explicit RecordingSound(VirtualClock& clock) : clock_(clock) {}
    struct Played {
        double at;           // virtual time the sound started
        std::string tune;    // empty for a beep
        double seconds;      // how long the program waited for it
    };
    std::vector<Played> played;
    MusicState state;
    // The tune of this index (0 the first) raises the exception instead of sounding.
    std::map<std::size_t, std::exception_ptr> failing;
    void beep() override;
    void playTune(std::string_view tune) override;

private:
    VirtualClock& clock_;
    std::size_t tunes_ = 0;
};

class MemoryFiles : public FileChannel {
public:
    std::map<std::string, std::string> files;
    // Faults on demand, by file name.
    std::set<std::string> unreadable, unwritable;
    // Write at most this many bytes of the next commit, then fail (a full disk).
    std::optional<std::size_t> diskSpace;
    int opens = 0;  // attempts to open, failed ones included
    std::size_t bytesTaken = 0;  // bytes read with getByte, over every file

    void openRead(const std::string& name) override;
    bool openReadIfPresent(const std::string& name) override;
    void openWrite(const std::string& name) override;
    std::string append(const std::string& name, std::string_view record) override;
    int peekByte() override;
    int getByte() override;
    void write(std::string_view bytes) override;
    void close() override;
    void closeQuietly() noexcept override;
    bool isOpen() const override { return mode_ != Mode::Closed; }
    std::string directory() const override { return where; }
    std::string where = "/home/owner/lock";  // the directory the files seem to be in

private:
    enum class Mode { Closed, Read, Write };
    void open(const std::string& name, Mode mode);
    Mode mode_ = Mode::Closed;
    std::string name_, data_;
    std::size_t pos_ = 0;
};

class RecordingTerminalLock : public TerminalLock {
public:
    bool locked = false;
    std::vector<bool> changes;  // every change of the lock state, in order
    int presents = 0;
    std::function<void()> onPresent;  // called at each present, to see what was shown then
    void setLocked(bool on) override {
        locked = on;
        changes.push_back(on);
    }
    void present() override {
        ++presents;
        if (onPresent) onPresent();
    }
    std::vector<LockProgress> kept;  // every progress told, in order
    std::function<void(const LockProgress&)> onKeep;
    void keep(const LockProgress& progress) override {
        kept.push_back(progress);
        if (onKeep) onKeep(progress);
    }
};

// The whole in-memory platform, wired together.
struct MemoryPlatform {
    Console console;
    VirtualClock clock;
    ScriptedKeyboard keyboard{clock};
    ScriptedRandom random;
    RecordingSound sound{clock};
    MemoryFiles files;
    RecordingTerminalLock terminalLock;
    Platform platform{console, keyboard, clock, random, sound, files, terminalLock};
};

} // namespace quorl
