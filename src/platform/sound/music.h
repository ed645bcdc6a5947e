// The music-macro reader: turns a tune such as "l64abcdefgabcdefg6" into timed notes, keeping
// octave, note length and tempo from one tune to the next as the PC's sound service does.
#pragma once

#include <string_view>
#include <vector>

namespace quorl {

struct MusicState {
    int octave = 4;
    int length = 4;   // default note length, 1/length of a whole note
    int tempo = 120;  // quarter notes a minute
    double articulation = 7.0 / 8.0;  // part of a note's length that sounds
};

struct Note {
    double frequency = 0;  // Hz; 0 for a pause
    double sounding = 0;   // seconds the note sounds
    double silent = 0;     // seconds of silence after it
    double length() const { return sounding + silent; }
};

// Frequency of a natural (letter 'A'..'G') in an octave: octave 0 has C at 66 Hz and A at 110 Hz.
double naturalFrequency(char letter, int octave);

// Reads a tune; what it sets stays in state for later tunes. Unknown characters are skipped.
[[gnu::cold]] std::vector<Note> parseTune(std::string_view tune, MusicState& state);

[[gnu::cold]] double totalLength(const std::vector<Note>& notes);

inline constexpr double BeepFrequency = 800.0;
inline constexpr double BeepSeconds = 0.25;

} // namespace quorl
