// Turns the bytes a terminal sends for key presses into the program's keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/key.h"
#include "platform/platform.h"

namespace quorl {

class KeyDecoder {
public:
    // How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
    static constexpr double EscTimeout = 0.1;
    // Longest escape sequence or string kept; anything longer is swallowed without being kept.
    static constexpr std::size_t MaxSequence = 256;

    // Bytes read from the terminal at monotonic time `now`; complete keys are appended to out.
    void feed(std::string_view bytes, double now, std::deque<Key>& out);
    // When a partial sequence is waiting (a lone Esc so far), the monotonic time at which it
    // must be decided; Forever otherwise.
    double deadline() const;
    // The deadline has passed with no more bytes: pending bytes become keys (a lone Esc: 27).
    void expire(double now, std::deque<Key>& out);

private:
    enum class State {
        Ground,    // between keys
        Utf8,      // inside a multi-byte UTF-8 character
        Escape,    // after Esc
        Csi,       // after Esc [
        LinuxF,    // after Esc [ [ (the Linux console's F1..F5)
        Ss3,       // after Esc O
        String,    // inside an OSC, DCS, APC, PM or SOS string
        StringEsc, // inside such a string, just after an Esc (maybe the ST)
        Mouse,     // the three bytes after Esc [ M
    };

    void byte(std::uint8_t b, double now, std::deque<Key>& out);
    void ground(std::uint8_t b, double now, std::deque<Key>& out);
    void utf8(std::uint8_t b, double now, std::deque<Key>& out);
    void escape(std::uint8_t b, std::deque<Key>& out);
    void csi(std::uint8_t b, std::deque<Key>& out);
    void finishCsi(std::uint8_t final, std::deque<Key>& out);
    void stringByte(std::uint8_t b);
    void stringEscape(std::uint8_t b);
    void collect(std::uint8_t b);
    void reset();

    State state_ = State::Ground;
    double escAt_ = 0;           // when the pending Esc arrived
    std::string seq_;            // parameter and intermediate bytes of the sequence being read
    bool overlong_ = false;      // seq_ hit the cap: the sequence is swallowed whatever it is
    char32_t codePoint_ = 0;     // UTF-8 character being assembled
    int utf8Left_ = 0;           // continuation bytes still expected
    char32_t utf8Min_ = 0;       // smallest code point allowed for this length (no overlongs)
    int mouseLeft_ = 0;          // bytes of an X10 mouse report still to swallow
};

} // namespace quorl
