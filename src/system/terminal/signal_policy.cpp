// The signal table: which signals end, stop or are ignored, locked and unlocked.
#include "system/terminal/signal_policy.h"

#include <cstdint>
#include <vector>

namespace quorl {

namespace {

// Raised by the processor for a real fault, or by the program itself through abort(); from
// another process they are only a way to end the lock.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

// Their default action stops the process; from the keyboard they are plain keys anyway.
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// A failed write reports these as errors (EPIPE, EFBIG) that the caller handles; as signals
// they would end the program in the middle of writing a record.
constexpr int WriteSignals[] = {SIGPIPE, SIGXFSZ};

// Everything else whose default action ends the process.
constexpr int EndingSignals[] = {SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

// Each list as one bit per signal, so the table answers in a few instructions: it is asked
// for sixty-odd signals at every start, and from inside handlers.
template <std::size_t N>
constexpr std::uint64_t bitsOf(const int (&list)[N]) {
    std::uint64_t bits = 0;
    for (int sig : list) bits |= std::uint64_t{1} << sig;
    return bits;
}

constexpr std::uint64_t Faults = bitsOf(FaultSignals);
constexpr std::uint64_t Stops = bitsOf(StopSignals);
constexpr std::uint64_t Writes = bitsOf(WriteSignals);
constexpr std::uint64_t Endings = bitsOf(EndingSignals);

bool among(std::uint64_t bits, int sig) { return sig >= 0 && sig < 64 && (bits >> sig & 1) != 0; }

bool realTime(int sig) { return sig >= SIGRTMIN && sig <= SIGRTMAX; }

std::vector<int> allPoliced() {
    std::vector<int> all = {SIGHUP, SIGWINCH, SIGCONT, SIGURG};
    all.insert(all.end(), std::begin(FaultSignals), std::end(FaultSignals));
    all.insert(all.end(), std::begin(StopSignals), std::end(StopSignals));
    all.insert(all.end(), std::begin(WriteSignals), std::end(WriteSignals));
    all.insert(all.end(), std::begin(EndingSignals), std::end(EndingSignals));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) all.push_back(sig);
    return all;
}

} // namespace

SignalAction signalAction(int sig, bool locked) {
    if (sig == SIGWINCH) return SignalAction::Resize;
    if (sig == SIGCONT) return SignalAction::Continue;
    // The terminal's own signal for input that arrived, whoever reads it (saved_terminal.h); from
    // anyone else it changes nothing either, as by default.
    if (sig == SIGURG) return SignalAction::Wake;
    if (sig == SIGHUP) return locked ? SignalAction::HangUpCheck : SignalAction::EndAfterRestore;
    if (among(Faults, sig)) return SignalAction::Fault;
    if (among(Writes, sig)) return SignalAction::Ignore;
    if (among(Stops, sig)) {
        if (locked) return SignalAction::Ignore;
        // The kernel's own SIGTTIN and SIGTTOU come again the moment the program carries on in
        // the background; their default stop is followed by SIGCONT like any other.
        return sig == SIGTSTP ? SignalAction::Suspend : SignalAction::Default;
    }
    if (among(Endings, sig) || realTime(sig))
        return locked ? SignalAction::Ignore : SignalAction::EndAfterRestore;
    return SignalAction::Default;
}

std::span<const int> policedSignals() {
    static const std::vector<int> all = allPoliced();
    return all;
}

} // namespace quorl
