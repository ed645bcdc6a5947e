// The virtual clock, scripted keys, recorded sounds and in-memory files of the test platform.
#include "support/memory_platform.h"

#include "platform/error.h"
#include "platform/rounding.h"

namespace quorl {

// Simulates time, keys, sound, random numbers and files without touching the machine. The keyboard
// and the sound share one clock, which moves when the program waits for a key or a deadline, or
// plays a tune. Keys pass from a schedule ordered by time into a buffer as they fall due. A wait
// that nothing can end, or a step past the time limit, throws SimulationEnd.
LocalTime VirtualClock::now() {
    const double total = start.secondsSinceMidnight + now_;
    const long whole = static_cast<long>(floorOf(total));
    // Whole days move to the date: from 14:03:07 (50587 s), 36000 s later is 86587, so one day and
    // 187 s, which is 00:03:07.
    const long days = whole / 86400;
    const long sec = whole % 86400;
    LocalTime t = start;
    t.day += static_cast<int>(days);  // tests stay within one month
    t.hour = static_cast<int>(sec / 3600);
    t.minute = static_cast<int>(sec / 60 % 60);
    t.second = static_cast<int>(sec % 60);
    t.secondsSinceMidnight = total - static_cast<double>(days) * 86400;
    return t;
}

void VirtualClock::advanceTo(double t) {
    if (t > limit) {
        now_ = limit;
        throw SimulationEnd();
    }
    // A deadline already past leaves the clock where it is, so time does not run backwards.
    if (t > now_) now_ = t;
}

void VirtualClock::pumpUntil(double deadline) { advanceTo(deadline); }

void ScriptedKeyboard::type(const Key& key, double at) { scheduled_.emplace(at, key); }

// All characters share one time; the multimap keeps equal times in insertion order, so the text
// arrives as typed.
void ScriptedKeyboard::typeText(const std::string& text, double at) {
    for (char c : text) type(Key(1, c), at);
}

void ScriptedKeyboard::deliverDue() {
    while (!scheduled_.empty() && scheduled_.begin()->first <= clock_.monotonic()) {
        buffer_.push_back(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
    }
}

Key ScriptedKeyboard::presentAndPoll() {
    ++polls;
    // Runs before delivery, so a key the callback schedules for now can be returned by this same
    // poll.
    if (onPoll) onPoll();
    deliverDue();
    if (buffer_.empty()) return {};
    Key k = buffer_.front();
    buffer_.pop_front();
    // The key has already left the buffer, so the next poll goes on to the following key.
    if (const auto f = failing.find(k); f != failing.end()) std::rethrow_exception(f->second);
    return k;
}

bool ScriptedKeyboard::waitForKey(double deadline) {
    deliverDue();
    if (!buffer_.empty()) return true;
    if (scheduled_.empty() && deadline == Forever) throw SimulationEnd();
    // Time stops at the key's arrival, not at the deadline.
    if (!scheduled_.empty() && scheduled_.begin()->first <= deadline) {
        clock_.advanceTo(scheduled_.begin()->first);
        deliverDue();
        return true;
    }
    clock_.advanceTo(deadline);
    deliverDue();
    return !buffer_.empty();
}

float ScriptedRandom::next() {
    if (!values.empty()) {
        const float v = values.front();
        values.pop_front();
        return v;
    }
    state_ = state_ * 1103515245u + 12345u;
    // 24 bits fit a float exactly, so the largest result, 16777215 / 16777216, stays below 1.
    return static_cast<float>((state_ >> 8) & 0xFFFFFF) / 16777216.0f;
}

void RecordingSound::beep() { played.push_back({clock_.monotonic(), "", 0}); }

void RecordingSound::playTune(std::string_view tune) {
    // The index advances even when the tune raises; such a tune is neither recorded nor parsed, so
    // the note length stays unchanged.
    if (const auto f = failing.find(tunes_++); f != failing.end()) std::rethrow_exception(f->second);
    const double seconds = totalLength(parseTune(tune, state));
    // Recorded before time advances, so a tune cut off by the limit is still listed.
    played.push_back({clock_.monotonic(), std::string(tune), seconds});
    clock_.advanceTo(clock_.monotonic() + seconds);
}

void MemoryFiles::open(const std::string& name, Mode mode) {
    if (isOpen()) throw ProgramError("a file is already open");
    name_ = name;
    pos_ = 0;
    data_.clear();
    mode_ = mode;
}

void MemoryFiles::openRead(const std::string& name) {
    ++opens;
    if (!files.count(name) || unreadable.count(name)) throw ProgramError("cannot open " + name);
    open(name, Mode::Read);
    // Must follow open(), which empties the buffer.
    data_ = files[name];
}

bool MemoryFiles::openReadIfPresent(const std::string& name) {
    // Only a missing file on a free channel gives false; an unreadable name or a channel in use
    // goes on to openRead and throws.
    if (!files.count(name) && !unreadable.count(name) && !isOpen()) {
        ++opens;
        return false;
    }
    openRead(name);
    return true;
}

void MemoryFiles::openWrite(const std::string& name) {
    ++opens;
    if (unwritable.count(name)) throw ProgramError("cannot write " + name);
    open(name, Mode::Write);
}

std::string MemoryFiles::append(const std::string& name, std::string_view record) {
    ++opens;
    if (isOpen()) return "a file is already open: " + name_;
    if (unwritable.count(name)) return "cannot append to " + name;
    // A record that fits leaves the allowance as it was; one too large clears it, so the fault
    // strikes once.
    if (diskSpace && record.size() > *diskSpace) {
        diskSpace.reset();
        return "disk full";  // nothing kept: a record cut short is removed again
    }
    files[name] += record;
    return {};
}

int MemoryFiles::peekByte() {
    if (mode_ != Mode::Read) throw ProgramError("not open for reading");
    // The cast keeps byte 0xFF at 255, distinct from -1 at the end.
    return pos_ < data_.size() ? static_cast<unsigned char>(data_[pos_]) : -1;
}

int MemoryFiles::getByte() {
    const int b = peekByte();
    if (b >= 0) {
        ++pos_;
        ++bytesTaken;
    }
    return b;
}

void MemoryFiles::write(std::string_view bytes) {
    if (mode_ != Mode::Write) throw ProgramError("not open for writing");
    data_.append(bytes);
}

void MemoryFiles::close() {
    const Mode mode = mode_;
    // Closed before the commit can throw, so the channel can be opened again after a full disk.
    mode_ = Mode::Closed;
    if (mode == Mode::Read || mode == Mode::Closed) return;
    if (diskSpace && data_.size() > *diskSpace) {
        diskSpace.reset();
        throw ProgramError("disk full");  // nothing kept: the old file stays whole
    }
    files[name_] = data_;
}

void MemoryFiles::closeQuietly() noexcept { mode_ = Mode::Closed; }

} // namespace quorl
