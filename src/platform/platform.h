// The services the screens receive: keyboard, clock, random numbers, sound, the file channel and
// the lock state the signal policy follows. Each has a real implementation and an in-memory one.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/key.h"

namespace quorl {

// A monotonic deadline that never comes.
inline constexpr double Forever = std::numeric_limits<double>::infinity();

// The keyboard of the terminal that shows the console: whoever looks at its keys has the
// terminal brought up to date with the console first, so that a screen polling for keys typed
// ahead still shows each change.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Presents the console, then returns at once: nothing, or the oldest key typed and not yet
    // taken.
    virtual Key presentAndPoll() = 0;
    // Blocks until a key waits to be polled (true) or the monotonic deadline has passed (false).
    // Takes no key. The terminal is brought up to date with the console before blocking.
    virtual bool waitForKey(double deadline) = 0;
};

// Polls until a key comes, without spinning.
Key waitKey(Keyboard& keyboard);

struct LocalTime {
    int day = 1, month = 1, year = 1990;
    int hour = 0, minute = 0, second = 0;
    double secondsSinceMidnight = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
    // Seconds on a clock that only moves forward; waits and the countdown run on it.
    virtual double monotonic() = 0;
    // Lets time pass to the monotonic deadline while the terminal is served: the real clock
    // runs the terminal's pump (main wires it so), because a wait that left the terminal
    // unserved would let its input pile up, miss a resize and a hang-up. So it reads keys (kept
    // for later polls), shows the console, and ends the process when the terminal is gone, as
    // every call to the terminal does.
    virtual void pumpUntil(double deadline) = 0;
};

class Random {
public:
    virtual ~Random() = default;
    virtual void seed(double secondsSinceMidnight) = 0;
    // 0 <= r < 1.
    virtual float next() = 0;
};

// The real sound falls through to the terminal's bell when nothing better plays: a write to
// the terminal like any other, so a beep may end the process when the terminal is gone.
class Sound {
public:
    virtual ~Sound() = default;
    // 800 Hz for a quarter of a second; returns at once.
    virtual void beep() = 0;
    // A tune in the music-macro notation; returns when it has sounded.
    virtual void playTune(std::string_view tune) = 0;
};

// The single file channel: at most one file open at a time. Every failure of a read or a save
// raises ProgramError; a log record that cannot be written is only reported.
class FileChannel {
public:
    virtual ~FileChannel() = default;
    virtual void openRead(const std::string& name) = 0;
    // As openRead, except that a name under which no file exists gives false instead of
    // raising: the ordinary case of a first start, which needs no error to be handled.
    virtual bool openReadIfPresent(const std::string& name) = 0;
    // Replaces the file's contents once closed; until then the old file stays whole.
    virtual void openWrite(const std::string& name) = 0;
    // Appends one record to the file (created with mode 0600 when missing) in one write, whole
    // or not at all, and flushes it. Gives why it failed, or "" once the record is in the file.
    // Never raises ProgramError: a log that cannot take a record must not weaken the lock.
    virtual std::string append(const std::string& name, std::string_view record) = 0;
    // The next byte of the file open for reading, or -1 when none is left.
    virtual int peekByte() = 0;
    virtual int getByte() = 0;
    virtual void write(std::string_view bytes) = 0;
    // Puts what was written in place; raises when that fails.
    virtual void close() = 0;
    // Closes whatever is open, dropping unwritten data, ignoring every failure.
    virtual void closeQuietly() noexcept = 0;
    virtual bool isOpen() const = 0;
    // The absolute directory the names are taken in, as the program's messages name it.
    virtual std::string directory() const = 0;

    // No bytes left, or the next byte is the end-of-file mark 26.
    bool atEnd();
    // The next record of a settings-style text file (quoted or unquoted, at most 255
    // characters); reaching the end inside a record raises ProgramError. Takes at most
    // `budget` bytes, less what it took; needing more raises ProgramError, so blanks and line
    // feeds, which the format skips without limit, cannot keep the reader going for ever.
    std::string readRecord(std::size_t& budget);
};

// How far the lock has come, for a lock started again after its process died: it goes on from
// here, never from less.
struct LockProgress {
    int wrongKeys = 0;
    double alarmDue = 0;  // the monotonic moment the countdown's alarm is due; 0: none under way
    bool alarm = false;   // raised: a lock started again raises it at once
    bool recorded = false;  // the alarm's record was tried: a lock started again adds none
    bool operator==(const LockProgress&) const = default;
};

// The lock on the terminal, as the screens steer it: locked or not (the signal policy follows),
// the console shown now, and the progress a lock started again goes on from.
class TerminalLock {
public:
    virtual ~TerminalLock() = default;
    // While locked, break and termination signals are ignored.
    virtual void setLocked(bool locked) = 0;
    // Shows the console on the terminal now. The terminal shows it anyway whenever the program
    // waits; a screen calls this where what it shows must be seen before slow work starts (the
    // alarm screen before the record's flush to disk, the lock screen before the countdown).
    // Beyond drawing, on the real terminal: the first call completes the takeover (the signal
    // handlers go in once the first frame is out), and a terminal found gone ends the process.
    virtual void present() = 0;
    // Tells what would start the lock again after a crash how far it has come (the guard,
    // system/terminal/guard.h); called as the progress changes.
    virtual void keep(const LockProgress&) {}
};

struct Platform {
    Console& console;
    Keyboard& keyboard;
    Clock& clock;
    Random& random;
    Sound& sound;
    FileChannel& files;
    TerminalLock& terminalLock;
};

} // namespace quorl
