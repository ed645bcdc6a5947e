// What every measurement shares: a program started in a directory of its own, its first frame,
// settings files, and CPU hogs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "scenarios.h"

namespace bench {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Twenty records: the default texts with the given timer.
void writeSettings(const std::string& dir, const std::string& seconds, const std::string& sw);
std::function<void(const std::string&)> withTimer(const std::string& seconds,
                                                  const std::string& sw);

// What the lock screen must have shown before its frame can be complete.
std::vector<std::string> lockMarkers(const std::string& timerText);

struct Run {
    TempDir dir;
    std::unique_ptr<Child> child;
    double frameEnd = 0;  // when the last byte of the first frame was read
    std::size_t frameBytes = 0;
    std::size_t frameChunks = 0;  // reads up to and including the first frame's last byte
};

std::unique_ptr<Run> launch(const std::string& program, std::vector<std::string> args = {},
                            const std::function<void(const std::string&)>& prepare = {},
                            int cols = 80, int rows = 25);
// Waits for the first frame (markers seen, then a quiet pty); throws when it never comes.
void requireFrame(Run& run, const std::vector<std::string>& markers, const char* what);

inline double ms(double seconds) { return seconds * 1000.0; }
std::string fixed(double v, int decimals);
Row row(std::string figure, std::string unit, int decimals, std::string target = "");

// One spinning process per online core, at normal priority, for as long as the object lives.
class CpuHogs {
public:
    CpuHogs();
    ~CpuHogs();
    CpuHogs(const CpuHogs&) = delete;
    CpuHogs& operator=(const CpuHogs&) = delete;
    std::size_t count() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

} // namespace bench
