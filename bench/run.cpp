// Temp directories, settings files, launching and the first frame, CPU hogs.
#include "run.h"

#include "settings/settings.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace fs = std::filesystem;

namespace {

// Quiet time after the markers that closes the first frame. The program sends a frame in one
// write, so this only has to outlast the gap between reads of that one write.
constexpr double FrameQuiet = 0.05;
// One limit in seconds for both the markers and the quiet time after them.
constexpr double StartTimeout = 10.0;

// The local date in the form the lock screen shows it; lockMarkers searches the output for this
// exact text.
std::string today() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%d-%m-%Y", &tm);
    return buf;
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorl-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// The program's defaults with the timer's seconds and switch of the scenario.
void writeSettings(const std::string& dir, const std::string& seconds, const std::string& sw) {
    std::ofstream out(dir + "/quorl.dat", std::ios::binary);
    // Records count from 1, matching the slot numbers, and each ends in an explicit CR LF; binary
    // mode keeps those bytes as written.
    for (int n = 1; n <= 20; ++n) {
        const std::string text = n == quorl::slot::timerSeconds ? seconds
                                 : n == quorl::slot::timerSwitch ? sw
                                                                 : quorl::DefaultSettings[n];
        out << text << "\r\n";
    }
}

std::function<void(const std::string&)> withTimer(const std::string& seconds,
                                                  const std::string& sw) {
    // Captures copies, because the returned function outlives the references passed in.
    return [=](const std::string& dir) { writeSettings(dir, seconds, sw); };
}

std::vector<std::string> lockMarkers(const std::string& timerText) {
    return {"Quorl Ver-5", today(), timerText};
}

std::unique_ptr<Run> launch(const std::string& program, std::vector<std::string> args,
                            const std::function<void(const std::string&)>& prepare, int cols,
                            int rows) {
    auto run = std::make_unique<Run>();
    // Runs before the child is started, so the settings file is there when the program looks for
    // it. In Run the directory is declared before the child, so the child is killed before its
    // directory is removed.
    if (prepare) prepare(run->dir.path());
    args.insert(args.begin(), program);
    run->child = std::make_unique<Child>(args, run->dir.path(), cols, rows);
    return run;
}

void requireFrame(Run& run, const std::vector<std::string>& markers, const char* what) {
    Child& c = *run.child;
    if (!waitQuietAfter(c, markers, FrameQuiet, now() + StartTimeout))
        throw std::runtime_error(std::string("no first frame from ") + what + " (" +
                                 std::to_string(c.bytesSeen()) + " bytes read)");
    // These count from the child's start, not from this call. openMenu calls this once per screen,
    // and each call overwrites the last. Markers are sought in all output so far, so a later
    // screen needs text that earlier ones lacked.
    run.frameEnd = c.lastByteAt();
    run.frameBytes = c.bytesSeen();
    run.frameChunks = c.chunks().size();
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

Row row(std::string figure, std::string unit, int decimals, std::string target) {
    Row r;
    r.figure = std::move(figure);
    r.unit = std::move(unit);
    r.decimals = decimals;
    r.target = std::move(target);
    return r;
}

CpuHogs::CpuHogs() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < n; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // volatile obliges the compiler to keep the loop's work. The forked process stays in
            // the loop until killed and so never returns into the benchmark.
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        // A failed fork is skipped, leaving fewer hogs. Its -1 must not be stored: kill(-1, ...)
        // would signal every process the user may signal.
        if (pid > 0) pids_.push_back(pid);
    }
}

CpuHogs::~CpuHogs() {
    // All are killed before the first wait, so none spins on while another is reaped.
    for (pid_t p : pids_) kill(p, SIGKILL);
    for (pid_t p : pids_) waitpid(p, nullptr, 0);
}

} // namespace bench
