// What a stream of keys that change nothing costs: arrow keys typed at the idle lock screen,
// which ignores them, at the smallest terminal and a large one.
#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "child.h"
#include "proc.h"
#include "run.h"
#include "scenarios.h"

namespace bench {

namespace {

constexpr std::string_view ArrowUp = "\x1b[A";
constexpr double SettledAfter = 0.3;  // no more run time for this long: every key is handled

// Writes all of `bytes` to the pty as fast as the program takes them, reading its output as it
// comes; a full input queue is waited out with poll(2).
void typeAll(Child& c, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(c.master(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("pty write failed");
        pollfd p{c.master(), POLLOUT | POLLIN, 0};
        ::poll(&p, 1, 100);
        if (p.revents & POLLIN) c.drain();
        if (c.gone()) throw std::runtime_error("quorl went away while keys were typed");
    }
}

// Run time of the program from the first key until it has been idle for SettledAfter.
double cpuForKeys(const Options& o, int cols, int rows, int keys) {
    auto run = launch(o.quorl, {}, {}, cols, rows);
    requireFrame(*run, lockMarkers("Timer Off"), "quorl");
    Child& c = *run->child;
    std::string bytes;
    for (int i = 0; i < keys; ++i) bytes += ArrowUp;
    const long long before = sampleWhole(c.pid()).runNs;
    typeAll(c, bytes);
    long long last = sampleWhole(c.pid()).runNs;
    for (double still = now(); now() - still < SettledAfter;) {
        pumpUntil(now() + 0.05);
        const long long runNs = sampleWhole(c.pid()).runNs;
        if (runNs != last) last = runNs, still = now();
    }
    return static_cast<double>(last - before) / 1e9;
}

} // namespace

void measureArrowKeys(const Options& o, Report& r) {
    const int keys = o.quick ? 10000 : 100000;
    const std::string count = o.quick ? "10,000" : "100,000";
    for (auto [cols, rows] : {std::pair{80, 25}, std::pair{400, 150}}) {
        Row x = row("CPU time for " + count + " arrow keys (ESC [ A) at the idle lock screen, " +
                        std::to_string(cols) + "x" + std::to_string(rows),
                    "s", 3, "< 0.3 s");
        x.quorl.add(cpuForKeys(o, cols, rows, keys));
        x.met = x.quorl.median() < 0.3;
        x.quickJudged = false;  // a tenth of the keys
        r.rows.push_back(std::move(x));
    }
    r.notes.push_back("Arrow keys: typed as fast as the pty takes them once the first frame is "
                      "in; the idle lock screen ignores them. CPU time is the program's run time "
                      "(schedstat) from the first key until it has used none for 300 ms; one run "
                      "at each size.");
}

} // namespace bench
