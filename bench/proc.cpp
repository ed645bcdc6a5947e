// Parsing the few /proc fields the benchmark needs.
#include "proc.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <unistd.h>
#include <map>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

namespace {

// A file that cannot be opened, say because the process has ended, gives an empty string, which
// the parsers below turn into zeros. It reads to the end of the stream because /proc files report
// a size of 0.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The number after "Name:" in a status file, or 0.
long statusField(const std::string& status, const std::string& name) {
    // The newline ties the name to the start of a line, so "voluntary_ctxt_switches" does not
    // match inside "nonvoluntary_ctxt_switches". Callers put a newline before the text so that its
    // first line can match too.
    const std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return 0;
    // The 2 covers the newline and the colon: for VmRSS the number starts 7 characters on, and
    // stol() skips the blanks and stops before "kB".
    return std::stol(status.substr(at + name.size() + 2));
}

// utime and stime are fields 14 and 15; counting starts after the command's closing parenthesis,
// since the command itself may hold blanks.
long statTicks(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // The text now begins just after ") ", at the state letter, which is field 3.
    for (int n = 3; fields >> field; ++n) {
        if (n == 14) utime = std::stol(field);
        if (n == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// Adds to s without resetting it, so one sample collects all threads. A thread that ends after
// being listed adds no run time or switches but is still counted.
void addThread(const std::string& dir, ProcSample& s) {
    std::istringstream sched(slurp(dir + "/schedstat"));
    long long run = 0;
    sched >> run;
    s.runNs += run;
    const std::string status = "\n" + slurp(dir + "/status");
    s.voluntary += statusField(status, "voluntary_ctxt_switches");
    s.involuntary += statusField(status, "nonvoluntary_ctxt_switches");
    ++s.threads;
}

} // namespace

ProcSample sampleProcess(pid_t pid) {
    ProcSample s;
    const std::string base = "/proc/" + std::to_string(pid);
    s.ticks = statTicks(pid);
    const std::string status = "\n" + slurp(base + "/status");
    s.rssKb = statusField(status, "VmRSS");
    s.hwmKb = statusField(status, "VmHWM");
    const std::string rollup = "\n" + slurp(base + "/smaps_rollup");
    s.pssKb = statusField(rollup, "Pss");
    s.privateKb = statusField(rollup, "Private_Clean") + statusField(rollup, "Private_Dirty");
    // The switch counts and run time at process level cover the main thread only, hence the walk
    // over the threads; the ticks in stat already cover the whole process.
    if (DIR* d = opendir((base + "/task").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') addThread(base + "/task/" + e->d_name, s);
        closedir(d);
    }
    return s;
}

namespace {
// readlink() writes no terminating null, so the length comes from its result. Failure gives an
// empty string, which lockOf() tests for.
std::string exeOf(pid_t pid) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}
} // namespace

pid_t lockOf(pid_t pid) {
    // The guard waits as the binary itself or as its small program, run from a memory file.
    const std::string exe = exeOf(pid);
    // The link of a memory file reads "/memfd:" and its name with a suffix, so only the beginning
    // is compared. Such a guard has a different executable from its lock, so its first child is
    // taken unchecked.
    const bool waiting = exe.rfind("/memfd:quorl-guard", 0) == 0;
    std::istringstream children(
        slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t child; children >> child;)
        if (!exe.empty() && (waiting || exeOf(child) == exe)) return child;
    return pid;
}

ProcSample sampleWhole(pid_t pid) {
    const pid_t lock = lockOf(pid);
    ProcSample s = sampleProcess(lock);
    // Without this return a program that is its own lock would be counted twice.
    if (lock == pid) return s;
    const ProcSample guard = sampleProcess(pid);
    s.ticks += guard.ticks;
    s.runNs += guard.runNs;
    s.voluntary += guard.voluntary;
    s.involuntary += guard.involuntary;
    s.threads += guard.threads;
    return s;
}

std::string rssByMapping(pid_t pid) {
    std::istringstream smaps(slurp("/proc/" + std::to_string(pid) + "/smaps"));
    std::map<std::string, long> kb;
    std::string name, line;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            // A file is usually mapped in several pieces, summed here under its base name: 1000 kB
            // and 292 kB give 1292.
            kb[name] += std::stol(line.substr(4));
            continue;
        }
        std::istringstream f(line);
        std::string range, perms, offset, dev, inode, path;
        // Most field lines have too few words to pass as a mapping's header; VmFlags may have
        // enough, but its first word holds no dash.
        if (!(f >> range >> perms >> offset >> dev >> inode) || range.find('-') == std::string::npos)
            continue;  // another field line of the current mapping
        f >> path;
        // Without a slash, rfind() gives npos, and adding 1 wraps to 0, so "[heap]" is kept whole.
        name = path.empty() ? "anonymous" : path.substr(path.rfind('/') + 1);
    }
    std::vector<std::pair<long, std::string>> parts;
    for (const auto& [n, k] : kb)
        if (k > 0) parts.emplace_back(k, n);
    // Sorting through reverse iterators puts the largest first.
    std::sort(parts.rbegin(), parts.rend());
    std::string out;
    for (const auto& [k, n] : parts) out += (out.empty() ? "" : ", ") + n + " " + std::to_string(k) + " kB";
    const std::string rollup = "\n" + slurp("/proc/" + std::to_string(pid) + "/smaps_rollup");
    return out + "; private anonymous (Pss_Anon) " + std::to_string(statusField(rollup, "Pss_Anon")) +
           " kB";
}

} // namespace bench
