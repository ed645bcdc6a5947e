// The measurements: each runs the program (and the locker beside it) on ptys and adds rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Options {
    bool quick = false;
    std::string quorl;   // path of the program under test
    std::string vlock;   // path of the locker's shell-script front end, empty when absent
    std::string vlockMain;  // the locker's program itself, which the script ends by exec'ing
    std::string package;    // the program as the Debian package builds it, empty to leave it out
    int promptSteps = 1000;
};

// Repeated measurements of one figure.
struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    bool empty() const { return values.empty(); }
    double median() const;
    double min() const;
    double max() const;
};

struct Row {
    std::string figure;
    std::string unit;
    int decimals = 0;
    Series quorl;
    std::string target;
    std::optional<bool> met;  // nothing when there is no target for this row
    Series vlock;             // empty when the locker has no such figure or is absent
    bool quickJudged = true;  // false: the quick run is too short to judge this row
};

struct Report {
    std::vector<Row> rows;
    std::vector<std::string> notes;
};

void measureStart(const Options& o, Report& r);
void measureKeyEcho(const Options& o, Report& r);
void measureWaiting(const Options& o, Report& r);
void measureAlarmCycle(const Options& o, Report& r);
void measureCountdown(const Options& o, Report& r, bool busy);
void measureArrowKeys(const Options& o, Report& r);

// The moving prompt needs 120 s of idle first, so it is started early and finished last.
class PromptRun {
public:
    explicit PromptRun(const Options& o);
    ~PromptRun();
    void finish(Report& r);

private:
    struct Impl;
    Impl* impl_;
};

} // namespace bench
