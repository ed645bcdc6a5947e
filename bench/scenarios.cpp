// The start-up figures (time, frame size, memory) and the settings editor's key echo.
#include "scenarios.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "child.h"
#include "proc.h"
#include "run.h"

namespace bench {

double Series::median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double Series::min() const { return *std::min_element(values.begin(), values.end()); }
double Series::max() const { return *std::max_element(values.begin(), values.end()); }

void measureStart(const Options& o, Report& r) {
    const int reps = o.quick ? 5 : 21;
    Row none = row("start to lock screen, no quorl.dat", "ms", 3, "<= 3 ms");
    Row file = row("start to lock screen, 20-record quorl.dat", "ms", 3, "<= 3 ms");
    Row bytes = row("bytes of the first frame", "B", 0, "<= 4096 B");
    Row rss = row("VmRSS while locked", "kB", 0, "<= vlock's (1.9 MB)");
    Row hwm = row("VmHWM while locked", "kB", 0);
    std::string quorlMap, vlockMap;
    for (int i = 0; i < reps; ++i) {
        auto a = launch(o.quorl);
        requireFrame(*a, lockMarkers("Timer Off"), "quorl");
        none.quorl.add(ms(a->frameEnd - a->child->started()));
        bytes.quorl.add(static_cast<double>(a->frameBytes));
        const ProcSample s = sampleProcess(a->child->pid());
        if (i == reps - 1) quorlMap = rssByMapping(a->child->pid());
        rss.quorl.add(static_cast<double>(s.rssKb));
        hwm.quorl.add(static_cast<double>(s.hwmKb));
        a.reset();
        auto b = launch(o.quorl, {}, withTimer("30", "off"));
        requireFrame(*b, lockMarkers("Timer Off"), "quorl with quorl.dat");
        file.quorl.add(ms(b->frameEnd - b->child->started()));
        b.reset();
        if (o.vlock.empty()) continue;
        auto v = launch(o.vlock, {"-c"});
        requireFrame(*v, {"Please press [ENTER] to unlock."}, "vlock");
        none.vlock.add(ms(v->frameEnd - v->child->started()));
        const ProcSample vs = sampleProcess(v->child->pid());
        if (i == reps - 1) vlockMap = rssByMapping(v->child->pid());
        rss.vlock.add(static_cast<double>(vs.rssKb));
        hwm.vlock.add(static_cast<double>(vs.hwmKb));
    }
    none.met = none.quorl.median() <= 3.0;
    file.met = file.quorl.median() <= 3.0;
    bytes.met = bytes.quorl.max() <= 4096;
    const double limit = rss.vlock.empty() ? 1.9 * 1024 : rss.vlock.median();
    rss.met = rss.quorl.median() <= limit;
    for (Row* x : {&none, &file, &bytes, &rss, &hwm}) r.rows.push_back(std::move(*x));
    r.notes.push_back("VmRSS by mapping, last run: quorl: " + quorlMap +
                      (vlockMap.empty() ? "" : "; vlock: " + vlockMap) +
                      ". Pages of shared libraries count in VmRSS of every process that maps "
                      "them.");
    r.notes.push_back("First frame: its last byte is the last one read once the title, today's "
                      "date and the timer text have all arrived and the pty has then stayed quiet "
                      "for 50 ms; start is taken just before fork(), so fork and exec are in it. "
                      "vlock's start ends the same way at \"Please press [ENTER] to unlock.\".");
}

namespace {

// Unlocks with the default keys and opens the settings menu, whose answer is a line input.
void openMenu(Run& run) {
    requireFrame(run, lockMarkers("Timer Off"), "quorl");
    run.child->type("q");
    run.child->type("w");
    requireFrame(run, {"Press any key to continue"}, "the unlocked screen");
    run.child->type("y");
    requireFrame(run, {"Press Return"}, "the settings menu");
}

// From the write of one key to the first read that brings back bytes.
double echoOf(Child& c, std::string_view key) {
    const std::size_t before = c.chunks().size();
    const double typed = c.type(key);
    pumpUntil(typed + 2.0, [&] { return c.chunks().size() > before; });
    if (c.chunks().size() == before) throw std::runtime_error("no echo");
    const double echoed = c.chunks()[before].at;
    pumpUntil(now() + 0.01);  // let the rest of the echo, if any, arrive before the next key
    return echoed - typed;
}

} // namespace

void measureKeyEcho(const Options& o, Report& r) {
    const int keys = o.quick ? 20 : 200;
    Row echo = row("key to echo, settings line input", "ms", 3, "<= 1 ms (median)");
    auto run = launch(o.quorl);
    openMenu(*run);
    for (int i = 0; i < keys; ++i) echo.quorl.add(ms(echoOf(*run->child, i % 2 ? "\x7f" : "7")));
    echo.met = echo.quorl.median() <= 1.0;
    r.rows.push_back(std::move(echo));
    r.notes.push_back("Key to echo: a digit and Backspace typed in turn at the menu's \"Enter a "
                      "number and Press Return ? \" line, 10 ms apart; each is timed from just "
                      "before write() on the pty to the return of the first read holding bytes.");
}

} // namespace bench
