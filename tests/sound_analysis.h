// Test helpers: measure what a rendered or recorded sound really contains, note by note, from
// the samples alone (silent gaps, sounding spans and the pitch by interpolated zero crossings).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quorl::test {

struct HeardNote {
    double start = 0;      // seconds from the first sample
    double sounding = 0;   // seconds until the next silent gap
    double silent = 0;     // seconds of that gap (up to the next note or the end)
    double frequency = 0;  // Hz, from the zero crossings of the sounding span
};

// A crossing between samples i-1 and i, in fractional samples.
inline double crossingAt(const std::vector<std::int16_t>& s, std::size_t i) {
    const double a = s[i - 1], b = s[i];
    return static_cast<double>(i - 1) + a / (a - b);
}

inline double measureFrequency(const std::vector<std::int16_t>& s, std::size_t from,
                               std::size_t to, int rate) {
    std::vector<double> crossings;
    for (std::size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] > 0 && s[i] <= 0) || (s[i - 1] < 0 && s[i] >= 0))
            crossings.push_back(crossingAt(s, i));
    if (crossings.size() < 3) return 0;
    const double halfPeriods = static_cast<double>(crossings.size() - 1);
    return halfPeriods / 2 / ((crossings.back() - crossings.front()) / rate);
}

// Splits at every run of zero samples longer than minGap seconds; a square wave with a phase
// accumulator can touch 0 on a single sample, never on a run.
inline std::vector<HeardNote> analyse(const std::vector<std::int16_t>& s, int rate,
                                      double minGap = 0.0005) {
    const std::size_t gap = static_cast<std::size_t>(minGap * rate);
    std::vector<HeardNote> notes;
    std::size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    while (i < s.size()) {
        const std::size_t begin = i;
        std::size_t end = i, zeros = 0;
        for (; i < s.size() && zeros <= gap; ++i) {
            zeros = s[i] == 0 ? zeros + 1 : 0;
            if (s[i] != 0) end = i + 1;
        }
        while (i < s.size() && s[i] == 0) ++i;
        notes.push_back({static_cast<double>(begin) / rate, static_cast<double>(end - begin) / rate,
                         static_cast<double>(i - end) / rate,
                         measureFrequency(s, begin, end, rate)});
    }
    return notes;
}

// What the figures say a note should be.
struct ExpectedNote {
    double frequency, sounding, silent;
};

// Every note's pitch within 1 % and each span within 1 ms.
inline void expectHeard(const std::vector<HeardNote>& heard,
                        const std::vector<ExpectedNote>& expected) {
    ASSERT_EQ(heard.size(), expected.size());
    for (std::size_t k = 0; k < heard.size(); ++k) {
        SCOPED_TRACE("note " + std::to_string(k));
        EXPECT_NEAR(heard[k].frequency, expected[k].frequency, expected[k].frequency * 0.01);
        EXPECT_NEAR(heard[k].sounding, expected[k].sounding, 0.001);
        EXPECT_NEAR(heard[k].silent, expected[k].silent, 0.001);
    }
}

// The alarm tune as the figures give it: 13 sixty-fourth notes A B C D E F G A B C D E F of
// 31.25 ms (27.3 ms sounding), then G as a sixth note of 333.3 ms; octave 4.
inline std::vector<ExpectedNote> expectedAlarm() {
    const double run[] = {1760, 1980, 1056, 1188, 1320, 1408, 1584};
    std::vector<ExpectedNote> notes;
    for (int k = 0; k < 13; ++k) notes.push_back({run[k % 7], 0.03125 * 7 / 8, 0.03125 / 8});
    notes.push_back({1584, 2.0 / 6 * 7 / 8, 2.0 / 6 / 8});
    return notes;
}

inline constexpr double AlarmSeconds = 13 * 0.03125 + 2.0 / 6;  // 0.7396 s

} // namespace quorl::test
