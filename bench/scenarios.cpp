// The start-up figures (time, frame size, memory) and the settings editor's key echo.
#include "scenarios.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "child.h"
#include "proc.h"
#include "run.h"

namespace bench {

// An empty series (a build not started this run) has no figures: NaN, never a read past the end.
double Series::median() const {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double Series::min() const {
    return values.empty() ? std::numeric_limits<double>::quiet_NaN()
                          : *std::min_element(values.begin(), values.end());
}
double Series::max() const {
    return values.empty() ? std::numeric_limits<double>::quiet_NaN()
                          : *std::max_element(values.begin(), values.end());
}

namespace {

constexpr double StartRatio = 0.9;     // quorl's start against vlock-main's
constexpr double PrivateRatio = 1.2;   // quorl's private memory against vlock-main's
const std::vector<std::string> VlockMarkers = {"Please press [ENTER] to unlock."};

void addMemory(Row& rss, Row& hwm, Row& pss, Row& priv, Series Row::*who, const ProcSample& s) {
    (rss.*who).add(static_cast<double>(s.rssKb));
    (hwm.*who).add(static_cast<double>(s.hwmKb));
    (pss.*who).add(static_cast<double>(s.pssKb));
    (priv.*who).add(static_cast<double>(s.privateKb));
}

} // namespace

namespace {

// The start figures of one build of the program: its start time and memory while locked, with
// the targets against vlock-main's (when it is installed) that both builds are held to.
struct StartRows {
    Row none, rss, hwm, pss, priv, lockPss, lockPriv, guardPss, guardPriv;
    std::string map;  // VmRSS by mapping, last run

    StartRows(const std::string& which, bool direct) {
        const std::string vs = direct ? ", <= " + fixed(StartRatio, 1) + " x vlock-main's" : "";
        none = row("start to lock screen, no quorl.dat" + which + " (vlock: vlock-main)", "ms", 3,
                   "<= 3 ms" + vs);
        rss = row("VmRSS while locked" + which + " (vlock: vlock-main)", "kB", 0,
                  direct ? "<= vlock-main's" : "<= 1.9 MB");
        hwm = row("VmHWM while locked" + which + " (vlock: vlock-main)", "kB", 0);
        pss = row("Pss while locked, the lock and its guard together" + which +
                      " (vlock: vlock-main)",
                  "kB", 0, direct ? "<= vlock-main's" : "");
        priv = row("private memory while locked, Private_Clean + Private_Dirty, the lock and its "
                   "guard together" + which + " (vlock: vlock-main)",
                   "kB", 0, direct ? "<= " + fixed(PrivateRatio, 1) + " x vlock-main's" : "");
        lockPss = row("Pss while locked, the lock alone" + which, "kB", 0);
        lockPriv = row("private memory while locked, the lock alone" + which, "kB", 0);
        guardPss = row("Pss while locked, the guard alone" + which, "kB", 0);
        guardPriv = row("private memory while locked, the guard alone" + which, "kB", 0);
    }

    // Starts the program once, waits for its lock screen and samples it; gives the run's start
    // time and first frame, which the caller may file elsewhere too.
    std::pair<double, std::size_t> add(const std::string& program, bool last) {
        auto a = launch(program);
        requireFrame(*a, lockMarkers("Timer Off"), "quorl");
        const double started = ms(a->frameEnd - a->child->started());
        none.quorl.add(started);
        // The lock's VmRSS; Pss and private memory of the lock and its guard together.
        const pid_t lock = lockOf(a->child->pid());
        const ProcSample locked = sampleProcess(lock);
        const ProcSample guard =
            lock == a->child->pid() ? ProcSample{} : sampleProcess(a->child->pid());
        ProcSample both = locked;
        both.pssKb += guard.pssKb;
        both.privateKb += guard.privateKb;
        addMemory(rss, hwm, pss, priv, &Row::quorl, both);
        lockPss.quorl.add(static_cast<double>(locked.pssKb));
        lockPriv.quorl.add(static_cast<double>(locked.privateKb));
        guardPss.quorl.add(static_cast<double>(guard.pssKb));
        guardPriv.quorl.add(static_cast<double>(guard.privateKb));
        if (last) map = rssByMapping(lock);
        return {started, a->frameBytes};
    }

    void addVlock(const ProcSample& s, double started) {
        none.vlock.add(started);
        addMemory(rss, hwm, pss, priv, &Row::vlock, s);
    }

    void judge(bool direct) {
        const double q = none.quorl.median();
        none.met = q <= 3.0 && (!direct || q <= StartRatio * none.vlock.median());
        rss.met = rss.quorl.median() <= (direct ? rss.vlock.median() : 1.9 * 1024);
        if (direct) {
            pss.met = pss.quorl.median() <= pss.vlock.median();
            priv.met = priv.quorl.median() <= PrivateRatio * priv.vlock.median();
        }
        // Five runs: start times move by milliseconds on a busy machine, and VmRSS alone moves
        // by a hundred kB from run to run with where the libraries land (the kernel maps in
        // 64 kB windows around each touched page).
        for (Row* x : {&none, &rss, &hwm, &pss, &priv, &lockPss, &lockPriv, &guardPss, &guardPriv})
            x->quickJudged = false;
    }
};

} // namespace

// One round starts quorl without and with a settings file, the package's build of it, vlock-main
// directly and vlock through its script, one after the other, so a drift of the machine's speed
// touches all alike.
void measureStart(const Options& o, Report& r) {
    const int reps = o.quick ? 5 : 21;
    const bool direct = !o.vlockMain.empty();
    const bool package = !o.package.empty();
    StartRows built("", direct), packaged(", the package's build", direct);
    Row script = row("start to lock screen, no quorl.dat (vlock: /usr/bin/vlock -c, a shell script)",
                     "ms", 3);
    Row file = row("start to lock screen, 20-record quorl.dat", "ms", 3, "<= 3 ms");
    Row bytes = row("bytes of the first frame", "B", 0, "<= 4096 B");
    std::string vlockMap;
    for (int i = 0; i < reps; ++i) {
        const bool last = i == reps - 1;
        const auto [started, frameBytes] = built.add(o.quorl, last);
        script.quorl.add(started);
        bytes.quorl.add(static_cast<double>(frameBytes));
        {
            auto b = launch(o.quorl, {}, withTimer("30", "off"));
            requireFrame(*b, lockMarkers("Timer Off"), "quorl with quorl.dat");
            file.quorl.add(ms(b->frameEnd - b->child->started()));
        }
        if (package) packaged.add(o.package, last);
        if (direct) {
            auto v = launch(o.vlockMain);
            requireFrame(*v, VlockMarkers, "vlock-main");
            const ProcSample s = sampleProcess(v->child->pid());
            const double started = ms(v->frameEnd - v->child->started());
            built.addVlock(s, started);
            if (package) packaged.addVlock(s, started);
            if (last) vlockMap = rssByMapping(v->child->pid());
        }
        if (!o.vlock.empty()) {
            auto v = launch(o.vlock, {"-c"});
            requireFrame(*v, VlockMarkers, "vlock");
            script.vlock.add(ms(v->frameEnd - v->child->started()));
        }
    }
    built.judge(direct);
    if (package) packaged.judge(direct);
    file.met = file.quorl.median() <= 3.0;
    bytes.met = bytes.quorl.max() <= 4096;
    file.quickJudged = false;
    r.rows.push_back(std::move(built.none));
    if (package) r.rows.push_back(std::move(packaged.none));
    for (Row* x : {&script, &file, &bytes}) r.rows.push_back(std::move(*x));
    for (auto member : {&StartRows::rss, &StartRows::hwm, &StartRows::pss, &StartRows::priv,
                        &StartRows::lockPss, &StartRows::lockPriv, &StartRows::guardPss,
                        &StartRows::guardPriv}) {
        r.rows.push_back(std::move(built.*member));
        if (package) r.rows.push_back(std::move(packaged.*member));
    }
    r.notes.push_back("quorl runs as two processes: the one started, a guard that waits for its "
                      "child and starts it again should it die while locked (it waits as a "
                      "program of a few pages of its own, exec'd from a memory file), and the "
                      "lock, which draws and reads the keys. The process started draws the first "
                      "frame itself and only then forks the lock off and becomes the guard, so "
                      "the start figures hold no fork. VmRSS and VmHWM are the lock's; Pss and "
                      "private memory are given for the two together, which is what the lock "
                      "costs, and for each. CPU, run time and wake-ups elsewhere are the two "
                      "summed.");
    r.notes.push_back("VmRSS by mapping, last run: quorl's lock: " + built.map +
                      (package ? "; the package's build: " + packaged.map : "") +
                      (vlockMap.empty() ? "" : "; vlock-main: " + vlockMap) +
                      ". Pages of shared libraries count in VmRSS of every process that maps "
                      "them; Pss divides them among the processes that map them, so it also "
                      "depends on what else runs.");
    if (package)
        r.notes.push_back("The package's build: the program as debian/rules builds it, "
                          "Debian's flags and debhelper's CMake configuration, stripped as "
                          "the package installs it (scripts/deb_program.sh); started in the "
                          "same rounds.");
    r.notes.push_back("First frame: its last byte is the last one read once the title, today's "
                      "date and the timer text have all arrived and the pty has then stayed quiet "
                      "for 50 ms; start is taken just before fork(), so fork and exec are in it. "
                      "vlock's start ends the same way at \"Please press [ENTER] to unlock.\"; "
                      "/usr/bin/vlock is a shell script that ends by exec'ing vlock-main, so the "
                      "locked process is the same and memory is taken from vlock-main started "
                      "directly.");
    r.notes.push_back("Environment: every child gets the same one: TERM=xterm-256color, "
                      "LANG=LC_ALL=C.UTF-8, a fixed PATH, USER and HOME (from the driver's "
                      "environment or else the password database), and the two messages "
                      "vlock's script exports for vlock-main.");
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
