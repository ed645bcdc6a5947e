// The voice as pure arithmetic: timed notes or the beep become 16-bit mono samples of a square
// wave, so what is heard can be checked without any device.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound/music.h"

namespace quorl {

inline constexpr int SynthRate = 48000;             // samples a second sent to the devices
inline constexpr std::int16_t SynthAmplitude = 8000;  // a quarter of full scale: clear, not harsh
inline constexpr double SynthRampSeconds = 0.001;    // fade at each edge of a sounding span

// The notes one after the other from sample 0: each sounds for its sounding span (faded in and
// out over a millisecond so note boundaries do not click) and is exactly 0 for its silent span.
[[gnu::cold]] std::vector<std::int16_t> renderNotes(const std::vector<Note>& notes, int rate);

// 800 Hz for a quarter of a second.
[[gnu::cold]] std::vector<std::int16_t> renderBeep(int rate);

} // namespace quorl
