// A program run on a pseudo-terminal of its own, with every byte it sends kept and timestamped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace bench {

// Seconds on CLOCK_MONOTONIC.
double now();

struct Chunk {
    double at;  // when the read that returned these bytes came back
    std::string bytes;
};

class Child {
public:
    // Forks and execs argv[0] in dir on a fresh cols x rows pty that becomes its controlling
    // terminal. `started` is taken just before the fork.
    Child(const std::vector<std::string>& argv, const std::string& dir, int cols = 80,
          int rows = 25);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    double started() const { return started_; }
    const std::vector<Chunk>& chunks() const { return chunks_; }
    std::size_t bytesSeen() const { return total_; }
    std::string text() const;
    bool contains(std::string_view s) const { return text().find(s) != std::string::npos; }
    double lastByteAt() const { return chunks_.empty() ? started_ : chunks_.back().at; }
    // Writes bytes as if typed; returns the time just before the write.
    double type(std::string_view bytes);
    // Reads whatever is waiting; false once the other side has gone.
    bool drain();
    bool gone() const { return gone_; }
    int master() const { return master_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    double started_ = 0;
    std::vector<Chunk> chunks_;
    std::size_t total_ = 0;
    bool gone_ = false;
};

// Waits until the deadline, reading every live child's output as it comes so none ever blocks
// on a full pty. Returns early when `done` says so (checked after each batch of reads).
void pumpUntil(double deadline, const std::function<bool()>& done = {});

// Pumps until the child's output holds every marker and then stays quiet for `quiet` seconds;
// false when that has not happened by the deadline.
bool waitQuietAfter(Child& child, const std::vector<std::string>& markers, double quiet,
                    double deadline);

} // namespace bench
