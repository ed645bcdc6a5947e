// Note letters, lengths, octaves and tempo of the music-macro notation, as pure arithmetic.
#include "platform/sound/music.h"

#include <cctype>

#include "platform/rounding.h"

namespace quorl {

namespace {

// Ratios to C, in the order letterIndex() gives: A is 5/3, so 66 * 5/3 = 110 Hz in octave 0.
constexpr double NaturalRatio[7] = {1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8};
constexpr double C0 = 66.0;

// Tunes are ASCII: upper case without the C library's locale tables.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int letterIndex(char letter) {  // C D E F G A B -> 0..6
    static constexpr char Order[] = "CDEFGAB";
    for (int i = 0; i < 7; ++i)
        if (Order[i] == letter) return i;
    return -1;
}

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool done() const { return i_ >= s_.size(); }
    // Needs !done(), which parseTune() checks before each call; takeIf() checks for itself.
    char take() { return upper(s_[i_++]); }
    bool takeIf(char c) {
        if (!done() && upper(s_[i_]) == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // A decimal number right here, or -1 when there is none.
    long number() {
        // Starting at -1 tells a missing number from a written 0. The cap keeps long digit runs
        // from overflowing while still consuming them, and lies above every range parseTune()
        // accepts.
        long n = -1;
        while (!done() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            n = (n < 0 ? 0 : n) * 10 + (s_[i_++] - '0');
            if (n > 100000) n = 100000;
        }
        return n;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// Four quarters of 60 / tempo seconds: 2 s at tempo 120.
double wholeNote(const MusicState& st) { return 240.0 / st.tempo; }

Note makeNote(double frequency, double length, const MusicState& st) {
    if (frequency <= 0) return Note{0, 0, length};
    return Note{frequency, length * st.articulation, length * (1 - st.articulation)};
}

// Each dot adds half of what the one before added: 0.5 s with two dots is 0.5 + 0.25 + 0.125 =
// 0.875 s.
double dotted(Reader& r, double length) {
    double add = length / 2;
    while (r.takeIf('.')) {
        length += add;
        add /= 2;
    }
    return length;
}

} // namespace

double naturalFrequency(char letter, int octave) {
    const int i = letterIndex(upper(letter));
    if (i < 0) return 0;
    return C0 * NaturalRatio[i] * powerOfTwo(octave);
}

std::vector<Note> parseTune(std::string_view tune, MusicState& st) {
    std::vector<Note> notes;
    Reader r(tune);
    while (!r.done()) {
        const char c = r.take();
        if (letterIndex(c) >= 0) {
            double f = naturalFrequency(c, st.octave);
            // The sign is read before the number and the dots, so "c#8." is understood and "c8#"
            // leaves the # to be skipped.
            if (r.takeIf('#') || r.takeIf('+')) f *= 16.0 / 15;
            else if (r.takeIf('-')) f *= 15.0 / 16;
            const long n = r.number();
            // A missing or out-of-range length falls back to the default for this note alone. That
            // default stays within 1 to 64, so the division is never by zero.
            const int len = (n >= 1 && n <= 64) ? static_cast<int>(n) : st.length;
            notes.push_back(makeNote(f, dotted(r, wholeNote(st) / len), st));
        } else if (c == 'L') {
            const long n = r.number();
            if (n >= 1 && n <= 64) st.length = static_cast<int>(n);
        } else if (c == 'O') {
            const long n = r.number();
            // A missing number is -1 and fails the test, leaving the octave alone, while "o0"
            // passes.
            if (n >= 0 && n <= 6) st.octave = static_cast<int>(n);
        } else if (c == 'T') {
            const long n = r.number();
            if (n >= 32 && n <= 255) st.tempo = static_cast<int>(n);
        } else if (c == 'P') {
            const long n = r.number();
            const int len = (n >= 1 && n <= 64) ? static_cast<int>(n) : st.length;
            notes.push_back(makeNote(0, dotted(r, wholeNote(st) / len), st));
        } else if (c == '>') {
            if (st.octave < 6) ++st.octave;
        } else if (c == '<') {
            if (st.octave > 0) --st.octave;
        } else if (c == 'M') {
            // The letter after M is consumed here even where it changes nothing: the F or B of
            // "mf" and "mb" would otherwise sound as a note.
            if (r.takeIf('N')) st.articulation = 7.0 / 8;
            else if (r.takeIf('L')) st.articulation = 1.0;
            else if (r.takeIf('S')) st.articulation = 3.0 / 4;
            else if (r.takeIf('F') || r.takeIf('B')) {}
        }
    }
    return notes;
}

// Silences count too, so a start time plus this is when the last pause ends.
double totalLength(const std::vector<Note>& notes) {
    double t = 0;
    for (const Note& n : notes) t += n.length();
    return t;
}

} // namespace quorl
