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
    // Parameter bytes of a CSI or SS3 sequence kept to tell its key: a key sends a handful. A
    // longer sequence is still swallowed to its final byte, none of it kept, and is no key.
    static constexpr std::size_t MaxParams = 32;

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
        Escape,    // after a lone Esc, until the next byte or the timeout
        Sequence,  // after Esc [ or Esc O: parameters, intermediates, then a final byte
        LinuxF,    // after Esc [ [ (the Linux console's F1..F5)
        String,    // inside an OSC, DCS, APC, PM or SOS string, up to ST or BEL
        StringEsc, // after an Esc inside such a string: a backslash completes the ST
        Mouse,     // the fields of a mouse report after Esc [ M, Esc [ t or Esc [ T
    };

    void byte(std::uint8_t b, double now, std::deque<Key>& out);
    void ground(std::uint8_t b, double now, std::deque<Key>& out);
    void utf8(std::uint8_t b, double now, std::deque<Key>& out);
    void escape(std::uint8_t b, double now, std::deque<Key>& out);
    void sequence(std::uint8_t b, double now, std::deque<Key>& out);
    void linuxF(std::uint8_t b, double now, std::deque<Key>& out);
    void stringByte(std::uint8_t b);
    void mouseField(std::uint8_t b, double now, std::deque<Key>& out);
    void startEscape(double now);
    bool introduce(std::uint8_t final);
    bool introduceC1(char32_t code);
    void startUtf8(std::uint8_t b, int more, char32_t min);
    void reset() { state_ = State::Ground; }

    State state_ = State::Ground;
    double escAt_ = 0;          // when the pending Esc arrived
    char intro_ = 0;            // '[' (CSI) or 'O' (SS3) of the sequence being read
    std::string params_;        // its parameter and intermediate bytes, at most MaxParams
    bool overlong_ = false;     // the sequence had more of them: no key, whatever its final
    char32_t codePoint_ = 0;    // UTF-8 character being assembled (in a string: its lead byte)
    int utf8Left_ = 0;          // continuation bytes still expected, also inside a string
    char32_t utf8Min_ = 0;      // smallest code point of this length (longer forms are invalid)
    bool dropChar_ = false;     // the character follows an Esc (Alt): swallowed with it
    int mouseLeft_ = 0;         // fields of a mouse report still to swallow
    bool mouseLead_ = false;    // the last field began with a UTF-8 lead: a second byte may follow
    bool mouseUtf8_ = false;    // the report's fields may be UTF-8 (it came with a 7-bit CSI)
    bool rawC1_ = false;        // the sequence being read began with a raw C1 byte
};

} // namespace quorl
