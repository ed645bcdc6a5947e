// What the program costs while it waits: the lock screen in idle and countdown mode (beside
// vlock), and the moving prompt that idle mode starts after 120 s.
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "child.h"
#include "proc.h"
#include "run.h"
#include "scenarios.h"

namespace bench {

namespace {

// Idle, countdown and vlock instances are run side by side, and their CPU time and wake-ups are
// taken as the difference between two process samples around a fixed window. The moving prompt is
// followed separately on idle instances launched early: output chunks are grouped into steps by
// their arrival times, and each process is sampled as it reaches set step counts. PromptRun must
// be constructed well before finish is called, so that the 120 s idle period overlaps other work.
// Both parts turn samples into series, judge most of them against a target and append the rows and
// notes to the shared Report.
constexpr int CountdownKeys = 5;

struct Waiter {
    std::unique_ptr<Run> run;
    ProcSample before;
    ProcSample after;
};

struct Window {
    std::vector<Waiter> idle, countdown, vlock;
};

// Everything is launched before any first frame is awaited, so the instances start up in parallel.
// When no locker path is given the vlock group stays empty, and the later loops over it add
// nothing to its series.
void startAll(const Options& o, Window& w, int n) {
    for (int i = 0; i < n; ++i) {
        w.idle.push_back({launch(o.quorl), {}, {}});
        w.countdown.push_back({launch(o.quorl, {}, withTimer("60", "ON")), {}, {}});
        if (!o.vlock.empty()) w.vlock.push_back({launch(o.vlock, {"-c"}), {}, {}});
    }
    for (Waiter& x : w.idle) requireFrame(*x.run, lockMarkers("Timer Off"), "quorl");
    for (Waiter& x : w.countdown) requireFrame(*x.run, lockMarkers("You have 60 seconds"), "quorl");
    for (Waiter& x : w.vlock) requireFrame(*x.run, {"Please press [ENTER] to unlock."}, "vlock");
}

void sampleAll(std::vector<Waiter>& group, bool after) {
    for (Waiter& x : group)
        (after ? x.after : x.before) = sampleWhole(x.run->child->pid());
}

// Blanks, which countdown mode ignores as a first key, spread evenly over the window.
void typeDuringWindow(Window& w, double start, double seconds) {
    // Each key falls in the middle of its fifth of the window: with 30 s they go out at 3, 9, 15,
    // 21 and 27 s. None lands on an edge, where its wake-up could miss the samples taken before
    // and after.
    for (int k = 0; k < CountdownKeys; ++k) {
        pumpUntil(start + seconds * (k + 0.5) / CountdownKeys);
        for (Waiter& x : w.countdown) x.run->child->type(" ");
    }
    pumpUntil(start + seconds);
}

// The earlier sample is passed first and the later one second; the delta functions below subtract
// in that order.
template <typename F>
void addDeltas(const std::vector<Waiter>& group, Series& s, F f) {
    for (const Waiter& x : group) s.add(f(x.before, x.after));
}

double tickDelta(const ProcSample& a, const ProcSample& b) {
    return static_cast<double>(b.ticks - a.ticks);
}
// Nanoseconds become milliseconds: a gain of 750,000 ns gives 0.75, which the idle target of under
// 1 ms accepts.
double runDelta(const ProcSample& a, const ProcSample& b) {
    return static_cast<double>(b.runNs - a.runNs) / 1e6;
}
double wakeDelta(const ProcSample& a, const ProcSample& b) {
    return static_cast<double>(b.voluntary - a.voluntary);
}

} // namespace

void measureWaiting(const Options& o, Report& r) {
    const double seconds = o.quick ? 5.0 : 30.0;
    const std::string span = o.quick ? "5 s" : "30 s";
    Window w;
    startAll(o, w, o.quick ? 2 : 5);
    // The first samples come after every first frame, so start-up cost stays out of the figures,
    // and before any key is typed, so the wake-ups the keys cause are counted.
    for (auto* g : {&w.idle, &w.countdown, &w.vlock}) sampleAll(*g, false);
    typeDuringWindow(w, now(), seconds);
    for (auto* g : {&w.idle, &w.countdown, &w.vlock}) sampleAll(*g, true);

    Row ticks = row("CPU ticks over " + span + ", idle mode", "ticks", 0, "0");
    Row run = row("run time over " + span + ", idle mode", "ms", 3, "< 1 ms");
    Row wakes = row("wake-ups over " + span + ", idle mode", "", 0, "0");
    Row cwakes = row("wake-ups over " + span + ", countdown 60 s, " +
                         std::to_string(CountdownKeys) + " keys typed",
                     "", 0, "<= " + std::to_string(CountdownKeys));
    Row crun = row("run time over " + span + ", countdown 60 s", "ms", 3);
    addDeltas(w.idle, ticks.quorl, tickDelta);
    addDeltas(w.idle, run.quorl, runDelta);
    addDeltas(w.idle, wakes.quorl, wakeDelta);
    addDeltas(w.countdown, cwakes.quorl, wakeDelta);
    addDeltas(w.countdown, crun.quorl, runDelta);
    addDeltas(w.vlock, ticks.vlock, tickDelta);
    addDeltas(w.vlock, run.vlock, runDelta);
    addDeltas(w.vlock, wakes.vlock, wakeDelta);
    // The maximum is judged, not the median, so a single instance that used a tick or woke up once
    // fails the row.
    ticks.met = ticks.quorl.max() == 0;
    run.met = run.quorl.max() < 1.0;
    wakes.met = wakes.quorl.max() == 0;
    cwakes.met = cwakes.quorl.max() <= CountdownKeys;
    // The verdicts have to be set before this loop, because it moves the rows into the report.
    for (Row* x : {&ticks, &run, &wakes, &cwakes, &crun}) {
        x->quickJudged = false;  // 5 s and two instances: a wake-up every 30 s would go unseen
        r.rows.push_back(std::move(*x));
    }
    r.notes.push_back("Waiting: each instance is sampled once its first frame is in and again " +
                      span + " later; wake-ups are voluntary context switches summed over the "
                      "threads; countdown mode gets a blank (ignored there) typed every " +
                      std::to_string(static_cast<int>(seconds / CountdownKeys)) + " s.");
    if (o.quick) r.notes.push_back("Quick mode: waiting windows of 5 s instead of 30 s.");
}

namespace {

// Moving-prompt steps as they arrive: each step is one frame, a burst of bytes a second after
// the last; the bell of the prompt tone comes in writes of its own and is counted apart.
struct StepTracker {
    std::unique_ptr<Run> run;
    // Index of the next chunk to take; update resumes here, so no chunk is counted twice.
    std::size_t scanned = 0;
    double lastAt = 0;
    std::vector<double> stepBytes;  // index 0 is the lock screen's first frame
    int bells = 0;

    void update() {
        const auto& chunks = run->child->chunks();
        for (; scanned < chunks.size(); ++scanned) take(chunks[scanned]);
    }
    // With four entries, the first frame and three bursts, this gives 3. Before any frame it gives
    // -1, which is below every milestone.
    int steps() const { return static_cast<int>(stepBytes.size()) - 1; }

private:
    void take(const Chunk& c) {
        const auto bellCount = std::count(c.bytes.begin(), c.bytes.end(), '\a');
        bells += static_cast<int>(bellCount);
        const double frameBytes = static_cast<double>(c.bytes.size() - bellCount);
        // A chunk of bells alone returns before lastAt changes, so a tone neither opens a step nor
        // shortens the gap to the next one.
        if (frameBytes == 0) return;
        // The gap runs from the previous chunk, not from the start of the burst. Chunks of 300 B
        // at 10.00 s and 50 B at 10.02 s make one step of 350 B; a chunk at 11.00 s opens the
        // next.
        if (stepBytes.empty() || c.at - lastAt > 0.1) stepBytes.push_back(0);
        stepBytes.back() += frameBytes;
        lastAt = c.at;
    }
};

// The points at which an instance is sampled, in steps.
// The prompt tone after step 100 is the run's first sound, which loads the sound card library
// once; memory is compared from just after it.
struct Milestones {
    // The CPU span, steps 5 to 35, ends before the tone after step 100, so loading the sound
    // library does not count in it. The constructor replaces memoryTo.
    int memoryFirst = 2, cpuFrom = 5, cpuTo = 35, memoryFrom = 102, memoryTo = 1000;
};

} // namespace

struct PromptRun::Impl {
    Options options;
    Milestones at;
    std::vector<StepTracker> runs;
    std::vector<std::vector<ProcSample>> samples;  // per run, one per milestone reached
};

PromptRun::PromptRun(const Options& o) : impl_(new Impl) {
    impl_->options = o;
    // The end point cannot precede memoryFrom: a request for 50 steps becomes 102, and the last
    // two samples are then taken back to back.
    impl_->at.memoryTo = std::max(o.promptSteps, impl_->at.memoryFrom);
    // Quick mode launches nothing, but memoryTo is already set because finish still needs it for
    // the row titles.
    if (o.quick) return;
    for (int i = 0; i < 3; ++i) {
        StepTracker t;
        t.run = launch(o.quorl);
        impl_->runs.push_back(std::move(t));
    }
    for (StepTracker& t : impl_->runs) requireFrame(*t.run, lockMarkers("Timer Off"), "quorl");
    impl_->samples.resize(impl_->runs.size());
}

PromptRun::~PromptRun() { delete impl_; }

namespace {

// Pumps until every run has reached each milestone in turn, sampling it the moment its step
// frame has been read, so every sample is taken at the same point of a step.
void followSteps(std::vector<StepTracker>& runs, std::vector<std::vector<ProcSample>>& samples,
                 const std::vector<int>& milestones) {
    // The 130 s cover the whole idle wait even if finish follows the launch at once, and each step
    // gets 1.3 s: for 1000 steps the limit is 1430 s.
    const double deadline = now() + 130.0 + milestones.back() * 1.3;
    for (;;) {
        bool allDone = true;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            runs[i].update();
            // The number of samples a run has is also the index of its next milestone, so the
            // milestones must be in ascending order. If several steps arrive together, one pass
            // may take more than one sample.
            while (samples[i].size() < milestones.size() &&
                   runs[i].steps() >= milestones[samples[i].size()])
                samples[i].push_back(sampleWhole(runs[i].run->child->pid()));
            allDone = allDone && samples[i].size() == milestones.size();
        }
        if (allDone) return;
        if (now() > deadline) throw std::runtime_error("the moving prompt stopped stepping");
        std::vector<std::size_t> seen;
        for (auto& t : runs) seen.push_back(t.run->child->chunks().size());
        // Waiting ends as soon as any run has a new chunk, or at the deadline; the next pass then
        // scans once more before it gives up.
        pumpUntil(deadline, [&] {
            for (std::size_t i = 0; i < runs.size(); ++i)
                if (runs[i].run->child->chunks().size() != seen[i]) return true;
            return false;
        });
    }
}

} // namespace

void PromptRun::finish(Report& r) {
    const Milestones& m = impl_->at;
    const bool quick = impl_->options.quick;
    if (!quick)
        followSteps(impl_->runs, impl_->samples,
                    {m.memoryFirst, m.cpuFrom, m.cpuTo, m.memoryFrom, m.memoryTo});
    const int span = m.cpuTo - m.cpuFrom;
    const std::string n = std::to_string(m.memoryTo);
    Row run = row("run time over " + std::to_string(span) + " prompt steps", "ms", 3, "< 10 ms");
    Row wakes = row("wake-ups per prompt step", "", 2);
    Row bytes = row("bytes per prompt step", "B", 0, "<= 400 B");
    Row rssFirst = row("VmRSS at prompt step " + std::to_string(m.memoryFirst), "kB", 0);
    Row rssFrom = row("VmRSS at prompt step " + std::to_string(m.memoryFrom) +
                          ", after the first tone",
                      "kB", 0);
    Row rssTo = row("VmRSS after " + n + " prompt steps", "kB", 0);
    Row growth = row("VmRSS growth from step " + std::to_string(m.memoryFrom) + " to " + n,
                     "kB", 0, "0 (flat)");
    Row hwm = row("VmHWM after " + n + " prompt steps", "kB", 0);
    Series firstStep;
    if (quick) {
        // The same rows, without figures: the prompt only starts moving after 120 s of idle.
        for (Row* x : {&run, &wakes, &bytes, &rssFirst, &rssFrom, &rssTo, &growth, &hwm}) {
            x->quickJudged = false;
            r.rows.push_back(std::move(*x));
        }
        r.notes.push_back("Quick mode: the moving-prompt figures are not measured; the prompt "
                          "only starts moving after 120 s of idle mode.");
        return;
    }
    for (std::size_t i = 0; i < impl_->runs.size(); ++i) {
        const auto& s = impl_->samples[i];
        // The sample indices follow the milestone list passed to followSteps: 0 is memoryFirst, 1
        // cpuFrom, 2 cpuTo, 3 memoryFrom and 4 memoryTo. Reordering that list would silently
        // change these figures.
        run.quorl.add(static_cast<double>(s[2].runNs - s[1].runNs) / 1e6);
        wakes.quorl.add(static_cast<double>(s[2].voluntary - s[1].voluntary) / span);
        const auto& b = impl_->runs[i].stepBytes;
        // Step 1 also clears the lock screen, so it goes into the note and is kept out of the
        // per-step series, whose largest value is judged.
        firstStep.add(b[1]);
        for (std::size_t k = 2; k < b.size(); ++k) bytes.quorl.add(b[k]);
        rssFirst.quorl.add(static_cast<double>(s[0].rssKb));
        rssFrom.quorl.add(static_cast<double>(s[3].rssKb));
        rssTo.quorl.add(static_cast<double>(s[4].rssKb));
        growth.quorl.add(static_cast<double>(s[4].rssKb - s[3].rssKb));
        hwm.quorl.add(static_cast<double>(s[4].hwmKb));
    }
    run.met = run.quorl.max() < 10.0;
    bytes.met = bytes.quorl.max() <= 400;
    // A run whose memory shrank passes too: -40 kB meets the target as 0 does.
    growth.met = growth.quorl.max() <= 0;
    for (Row* x : {&run, &wakes, &bytes, &rssFirst, &rssFrom, &rssTo, &growth, &hwm})
        r.rows.push_back(std::move(*x));
    r.notes.push_back("Moving prompt: 3 instances in idle mode; a step is a burst of output more "
                      "than 100 ms after the previous one (the prompt tone's bell bytes are left "
                      "out). Bytes per step are over steps 2.." + n + "; step 1, which clears "
                      "the lock screen, sent " + std::to_string(static_cast<int>(firstStep.median())) +
                      " B. CPU is sampled just after the frames of steps " +
                      std::to_string(m.cpuFrom) + " and " + std::to_string(m.cpuTo) + ".");
}

} // namespace bench
