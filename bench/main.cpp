// The benchmark's entry: runs every measurement on the given quorl binary (and vlock beside it
// when installed) and prints one table; it never judges a figure by its exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "run.h"
#include "scenarios.h"

namespace {

using bench::Options;
using bench::Report;
using bench::Row;
using bench::fixed;

// Holds the result of raisePriority(). main() sets it before the first measurement starts, and
// render() reads it for the table's driver line.
bool realTime = false;

struct Args {
    Options options;
    std::string results;  // where to write the Markdown results, if anywhere
    std::string only;     // one group of figures alone: start, echo, waiting, alarm, countdown, arrows
};

void usage() {
    std::fputs("usage: quorl_bench [--quick] [--steps N] [--no-vlock] [--results FILE] [--only GROUP]\n"
               "                   [--package QUORL] QUORL\n"
               "groups: start, echo, waiting, alarm, countdown, arrows\n"
               "--package: the package's build of the program, whose start and memory are\n"
               "measured beside QUORL's\n",
               stderr);
    std::exit(2);
}

// An option that takes a value consumes the next argument through ++i. When it comes last on the
// line its i + 1 < argc test fails, and since it begins with a dash it falls through to usage(). A
// second bare path ends there too, because the first has already filled quorl.
Args parseArgs(int argc, char** argv) {
    Args a;
    bool vlock = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") a.options.quick = true;
        else if (arg == "--no-vlock") vlock = false;
        else if (arg == "--steps" && i + 1 < argc) a.options.promptSteps = std::atoi(argv[++i]);
        else if (arg == "--results" && i + 1 < argc) a.results = argv[++i];
        else if (arg == "--only" && i + 1 < argc) a.only = argv[++i];
        else if (arg == "--package" && i + 1 < argc) a.options.package = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && a.options.quorl.empty()) a.options.quorl = arg;
        else usage();
    }
    if (a.options.quorl.empty()) usage();
    // Each run starts in a directory of its own, so a relative path would no longer hold.
    for (std::string* path : {&a.options.quorl, &a.options.package})
        if (char* full = path->empty() ? nullptr : realpath(path->c_str(), nullptr)) {
            *path = full;
            // Given no buffer, realpath() allocates its result, which is ours to free once copied.
            // A path that cannot be resolved stays as typed, and an empty package path is skipped.
            std::free(full);
        }
    // An empty path stands for "not installed": measureStart() then skips those runs, and the
    // vlock cells of their rows stay blank. The two programs are looked up separately, so one may
    // be present without the other.
    if (vlock && access("/usr/bin/vlock", X_OK) == 0) a.options.vlock = "/usr/bin/vlock";
    if (vlock && access("/usr/sbin/vlock-main", X_OK) == 0) a.options.vlockMain = "/usr/sbin/vlock-main";
    return a;
}

// The model of the CPU this runs on, read now (the results file may come from another machine).
std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            std::string model = line.substr(line.find(':') + 1);
            // When only blanks follow the colon, find_first_not_of() gives npos, the erase empties
            // the string and the search goes on to the next matching line.
            model.erase(0, model.find_first_not_of(" \t"));
            if (!model.empty()) return model;
        }
    // Reached when the file cannot be read or has no usable "model name" line, as on many ARM
    // kernels.
    return "unknown";
}

std::string machine() {
    utsname u{};
    uname(&u);
    std::ostringstream s;
    s << "nproc " << sysconf(_SC_NPROCESSORS_ONLN) << ", " << cpuModel() << ", kernel "
      << u.sysname << " " << u.release << " " << u.machine;
    return s.str();
}

// Below 1 means quorl's median is the smaller: 2.1 against 3.0 gives 0.7. A row that lacks either
// series gets a blank cell, tested first because the median of an empty series is NaN.
std::string ratio(const Row& r) {
    if (r.vlock.empty() || r.quorl.empty()) return "";
    const double q = r.quorl.median(), v = r.vlock.median();
    // A zero vlock median cannot be divided by, so two zeros are shown as such and a dash stands
    // for quorl above zero.
    if (v == 0) return q == 0 ? "0 / 0" : "-";
    return fixed(q / v, 2);
}

// r.met on its own asks whether a verdict was set, and *r.met what it was. The quick test
// therefore comes first: a row that missed its target in a quick run still reads "too short to
// judge" if it is not quickJudged. A row that has figures but no verdict gets an empty cell.
std::string verdict(const Row& r, bool quick) {
    if (quick && !r.quickJudged && (r.met || r.quorl.empty())) return "too short to judge";
    if (!r.met) return "";
    return *r.met ? "yes" : "**no**";
}

// Builds nine cells in the order of the header that render() writes, so a column added in one
// place must be added in the other. Only the medians carry the unit.
std::string tableLine(const Row& r, bool quick) {
    const std::string unit = r.unit.empty() ? "" : " " + r.unit;
    std::string line = "| " + r.figure + " | ";
    // These four cells stand for median, min, max and runs; formatting the empty series instead
    // would print NaN.
    if (r.quorl.empty()) line += "- | - | - | 0";
    else
        line += fixed(r.quorl.median(), r.decimals) + unit + " | " +
                fixed(r.quorl.min(), r.decimals) + " | " + fixed(r.quorl.max(), r.decimals) +
                " | " + std::to_string(r.quorl.values.size());
    line += " | " + r.target + " | " + verdict(r, quick) + " | ";
    if (!r.vlock.empty()) line += fixed(r.vlock.median(), r.decimals) + unit;
    return line + " | " + ratio(r) + " |\n";
}

std::string render(const Args& a, const Report& r) {
    std::ostringstream s;
    // main() runs the measurements while evaluating render()'s argument, so this is the time the
    // run ended, not when it began.
    std::time_t t = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&t));
    s << "quorl benchmark, " << (a.options.quick ? "quick" : "full") << " run, " << when << "\n"
      << "machine: " << machine() << "\n"
      << "vlock: "
      << (a.options.vlockMain.empty()
              ? "not installed"
              : "/usr/sbin/vlock-main started directly, and /usr/bin/vlock -c (its shell script)")
      << "\n"
      << "driver: " << (realTime ? "real-time (SCHED_FIFO, children reset to normal)"
                                 : "normal priority (no privilege for real time)")
      << "\n\n"
      << "| figure | median | min | max | runs | target | met | vlock median | quorl / vlock |\n"
      << "|---|---|---|---|---|---|---|---|---|\n";
    // Gathers the rows for the note under the table. The condition below has to stay the same as
    // the first one in verdict(), or the note and the "met" column would disagree.
    std::string tooShort;
    for (const Row& row : r.rows) {
        s << tableLine(row, a.options.quick);
        if (a.options.quick && !row.quickJudged && (row.met || row.quorl.empty()))
            tooShort += (tooShort.empty() ? "" : "; ") + row.figure;
    }
    s << "\n";
    if (!tooShort.empty())
        s << "- Quick mode is too short to judge: " << tooShort << ". Their targets are judged "
          << "in the full run (make bench).\n";
    for (const std::string& n : r.notes) s << "- " << n << "\n";
    return s.str();
}

// A group name is checked only here, after parseArgs() has accepted it, and an unknown one exits
// through usage(). The PromptRun and the two general notes belong to runAll() alone, so no group
// prints them.
Report runGroup(const Options& o, const std::string& group) {
    Report r;
    if (group == "start") bench::measureStart(o, r);
    else if (group == "echo") bench::measureKeyEcho(o, r);
    else if (group == "waiting") bench::measureWaiting(o, r);
    else if (group == "alarm") bench::measureAlarmCycle(o, r);
    else if (group == "arrows") bench::measureArrowKeys(o, r);
    else if (group == "countdown") {
        bench::measureCountdown(o, r, false);
        bench::measureCountdown(o, r, true);
    } else usage();
    return r;
}

// The order of the calls is the order of the rows in the table, since each measurement appends to
// the same report.
Report runAll(const Options& o) {
    Report r;
    bench::measureStart(o, r);
    bench::measureKeyEcho(o, r);
    bench::PromptRun prompt(o);  // its 120 s of idle run while the rest is measured
    bench::measureWaiting(o, r);
    bench::measureAlarmCycle(o, r);
    bench::measureCountdown(o, r, false);
    bench::measureCountdown(o, r, true);
    // Only finish() is handed the report, so what the prompt run adds comes after the countdown
    // rows although it was started much earlier. Work placed between its construction and this
    // call shares the machine with it; the arrow keys are measured after it.
    prompt.finish(r);
    bench::measureArrowKeys(o, r);
    r.notes.push_back("Countdown: timer 5 s with the switch on, timed from the last byte of the "
                      "first frame to the first byte of the alarm frame; the busy run keeps one "
                      "spinning process per online core going throughout.");
    r.notes.push_back("\"met\" judges the median, except where the target is exact (0 ticks, 0 "
                      "wake-ups, byte limits, the alarm period's tolerance), which every run must "
                      "meet. The countdown is judged by its median: the pty passes bytes to the "
                      "reader through a kernel worker thread, whose delays of a few ms on a busy "
                      "or virtual machine land on single runs in either direction.");
    return r;
}

} // namespace

// The driver reads timestamps for every figure; as a real-time task it is never kept waiting by
// the CPU hogs or the machine's other work. Its children (the programs, the hogs) are reset to
// the normal policy. Without the privilege it simply runs as it is.
bool raisePriority() {
    sched_param p{};
    // Linux takes 1 to 99 for SCHED_FIFO, and each of these ranks above the normal policy; a low
    // one still lets more urgent real-time tasks go first.
    p.sched_priority = 10;
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}

// Exit status 0 means the run completed, even with targets missed; 1 means a measurement threw,
// for instance because a first frame never came; 2 comes from usage().
int main(int argc, char** argv) {
    const Args a = parseArgs(argc, argv);
    realTime = raisePriority();
    try {
        // The whole table is built before anything is written, so an exception in a late
        // measurement prints no partial table and leaves an existing results file untouched.
        const std::string table =
            render(a, a.only.empty() ? runAll(a.options) : runGroup(a.options, a.only));
        std::cout << table << std::flush;
        if (!a.results.empty()) {
            // Opening truncates the file, so it holds the latest run alone; after --only that is
            // just the one group.
            std::ofstream out(a.results);
            out << "# Benchmark results\n\nLatest run of `make bench`.\n\n" << table;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorl_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
