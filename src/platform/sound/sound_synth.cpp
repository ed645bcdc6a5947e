// Square-wave synthesis with a phase accumulator, so a pitch that is not a whole number of
// samples per half period still comes out right on average (800 Hz stays 800 Hz at 44.1 kHz).
#include "platform/sound/sound_synth.h"

#include <algorithm>

#include "platform/rounding.h"

namespace quorl {

namespace {

// Integral of the unit square wave (+1 for the first half of each period, -1 for the second)
// from 0 to x periods; continuous and periodic, so differences of it are exact areas.
double squareArea(double x) {
    const double u = x - floorOf(x);
    return u < 0.5 ? u : 1 - u;
}

long sampleAt(double seconds, int rate) { return nearestAway(seconds * rate); }

// Writes one sounding span. Each sample is the square wave's mean over the sample's interval,
// which keeps the edges from aliasing into an audible rasp at high pitches.
void renderTone(std::vector<std::int16_t>& out, long first, long count, double frequency,
                int rate) {
    const double step = frequency / rate;
    const double ramp = std::max(1.0, std::min(SynthRampSeconds * rate, count / 2.0));
    double phase = 0;
    for (long i = 0; i < count; ++i) {
        const double mean = (squareArea(phase + step) - squareArea(phase)) / step;
        const double envelope = std::min({1.0, (i + 0.5) / ramp, (count - i - 0.5) / ramp});
        out[first + i] = static_cast<std::int16_t>(nearestAway(mean * envelope * SynthAmplitude));
        phase += step;
        if (phase >= 1) phase -= 1;
    }
}

} // namespace

std::vector<std::int16_t> renderNotes(const std::vector<Note>& notes, int rate) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(sampleAt(totalLength(notes), rate)));
    double at = 0;
    for (const Note& note : notes) {
        // Boundaries come from the running time, so rounding never adds up over a long tune.
        const long first = sampleAt(at, rate);
        const long end = std::min<long>(sampleAt(at + note.sounding, rate), out.size());
        if (note.frequency > 0 && note.frequency < rate / 2.0 && end > first)
            renderTone(out, first, end - first, note.frequency, rate);
        at += note.length();
    }
    return out;
}

std::vector<std::int16_t> renderBeep(int rate) {
    return renderNotes({Note{BeepFrequency, BeepSeconds, 0}}, rate);
}

} // namespace quorl
