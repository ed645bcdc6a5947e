// How exact the program's timing is: the countdown to the alarm, and the alarm cycle's period.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "child.h"
#include "run.h"
#include "scenarios.h"

namespace bench {

namespace {

constexpr double CountdownSeconds = 5.0;
// "l64abcdefgabcdefg6" at tempo 120: thirteen sixty-fourth notes and a sixth note.
constexpr double AlarmTune = 13 * (2.0 / 64) + 2.0 / 6;

// The first read after the first frame: the start of the alarm frame, the only thing a
// countdown sends.
double alarmAfterFrame(Run& run, double deadline) {
    Child& c = *run.child;
    pumpUntil(deadline, [&] { return c.chunks().size() > run.frameChunks; });
    if (c.chunks().size() == run.frameChunks) throw std::runtime_error("no alarm");
    return c.chunks()[run.frameChunks].at - run.frameEnd;
}

// Cycle starts: the reads holding a bell more than 200 ms after the bell before, which is the
// tune's first note, rung right after "SAFETY ON" was written.
std::vector<double> cycleStarts(const Child& c) {
    std::vector<double> starts;
    double last = -1;
    for (const Chunk& k : c.chunks()) {
        if (k.bytes.find('\a') == std::string::npos) continue;
        if (last < 0 || k.at - last > 0.2) starts.push_back(k.at);
        last = k.at;
    }
    return starts;
}

} // namespace

void measureCountdown(const Options& o, Report& r, bool busy) {
    const int n = o.quick ? 2 : 10;
    std::unique_ptr<CpuHogs> hogs;
    if (busy) hogs = std::make_unique<CpuHogs>();
    std::vector<std::unique_ptr<Run>> runs;
    for (int i = 0; i < n; ++i) runs.push_back(launch(o.quorl, {}, withTimer("5", "ON")));
    for (auto& run : runs) requireFrame(*run, lockMarkers("You have 5 seconds"), "quorl");
    Row x = row(busy ? "countdown 5 s, every core busy (" + std::to_string(hogs->count()) +
                           " hogs): first frame to alarm frame"
                     : "countdown 5 s: first frame to alarm frame",
                "s", 4, "5.000 s +- 10 ms");
    for (auto& run : runs) x.quorl.add(alarmAfterFrame(*run, now() + CountdownSeconds + 5));
    // The median: the pty hands bytes to the reader through a kernel worker, whose own delays
    // (a few milliseconds on a busy or a virtual machine) land on single runs.
    x.met = std::abs(x.quorl.median() - CountdownSeconds) <= 0.010;
    x.quickJudged = false;  // two runs: one late read of the pty decides the median
    r.rows.push_back(std::move(x));
}

void measureAlarmCycle(const Options& o, Report& r) {
    const int n = o.quick ? 1 : 3;
    const int cycles = o.quick ? 5 : 20;
    std::vector<std::unique_ptr<Run>> runs;
    for (int i = 0; i < n; ++i) runs.push_back(launch(o.quorl, {}, withTimer("0", "ON")));
    for (auto& run : runs) requireFrame(*run, {"ACCESS DENIED", "COMPUTER LOCK ON"}, "the alarm");
    pumpUntil(now() + (cycles + 1.5) * AlarmTune);
    Row x = row("alarm cycle: period of \"SAFETY ON\" rewrites, bell voice, " +
                    std::to_string(cycles) + " cycles",
                "ms", 2, "739.6 ms +- 1 %");
    for (auto& run : runs) {
        if (!run->child->contains("SAFETY ON")) throw std::runtime_error("no SAFETY ON");
        const std::vector<double> starts = cycleStarts(*run->child);
        if (starts.size() < static_cast<std::size_t>(cycles) + 1)
            throw std::runtime_error("too few alarm cycles");
        for (int k = 0; k < cycles; ++k) x.quorl.add(ms(starts[k + 1] - starts[k]));
    }
    const double want = ms(AlarmTune);
    x.met = std::abs(x.quorl.min() - want) <= want * 0.01 &&
            std::abs(x.quorl.max() - want) <= want * 0.01;
    r.rows.push_back(std::move(x));
    r.notes.push_back("Alarm cycle: \"SAFETY ON\" is rewritten at the same cells each cycle, so "
                      "only its first writing changes the screen and is sent; each rewrite is "
                      "followed at once by the next tune's first note, whose bell the pty "
                      "carries, so the cycle is timed from bell to bell (a bell more than 200 ms "
                      "after the one before). Timer \"0\" with the switch on raises the alarm at "
                      "once; there is no sound card, so the bell voice plays.");
}

} // namespace bench
