// A voice played by a child process: the sound library, its configuration reader and its device
// run there, so that a crash or a hang of any of them costs the sound and never the process
// that holds the terminal.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sound/sound_voice.h"

namespace quorl {

// What the program asks of the child, one message each: the beep, or a tune's notes with the
// monotonic time the tune began (the clock is the whole machine's, so the child skips what is
// already over exactly as the program would).
struct SoundRequest {
    bool beep = false;
    double start = 0;
    std::vector<Note> notes;
};

// Notes past this many are not sent: the program's own tunes have a few dozen.
inline constexpr std::size_t MaxRequestNotes = 256;

std::string encodeSoundRequest(const SoundRequest& request);
// Nothing for a message that is not one encodeSoundRequest makes, or whose times or pitches are
// not finite, negative, or beyond an hour.
std::optional<SoundRequest> decodeSoundRequest(std::string_view message);

// Starts the child, which opens its voice with `open` and says whether it did; nullptr when the
// child cannot be started, its voice does not open, or it does not answer within a second.
// The voice that comes back sends each sound without waiting (a sound that finds the child's
// queue full is dropped), and fails, ending the child, once the child has died or stopped, or
// has let two tunes in a row find the tune before still unread. `name` names it as `open`'s
// voice would be.
[[gnu::cold]] std::unique_ptr<Voice> startChildVoice(std::string name,
                                       std::function<std::unique_ptr<Voice>()> open);

} // namespace quorl
