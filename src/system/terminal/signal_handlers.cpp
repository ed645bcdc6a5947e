// The signal handlers: one handler for every caught signal, which asks the signal table what to
// do in the lock state it reads, and the handler and flags each signal had before.
#include "system/terminal/signal_handlers.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

#include "system/kernel_mask.h"
#include "system/terminal/saved_terminal.h"
#include "system/terminal/signal_policy.h"
#include "system/terminal/signal_stack.h"
#include "system/terminal/wake_pipe.h"

namespace quorl::handover {

namespace {

struct SignalHandlers {
    std::atomic<bool> locked{false};
    // Each signal's handler and flags before the takeover, put back at the end. A whole struct
    // sigaction per signal, with its 128-byte mask, would be ten kilobytes of pages written at
    // every start. The masks are not kept: a handler put back runs with an empty one.
    struct Previous {
        void (*handler)(int);
        int flags;
    } previous[_NSIG] = {};
    // From installFaultHandlers() to restoreHandlers().
    bool installed = false;
    // Whether installRemainingHandlers() has put in every handler; until then the others are
    // held by the mask, and heldBefore is the mask the program found.
    bool settled = false;
    unsigned long heldBefore = 0;
};
SignalHandlers handlers;

// A fault signal sent with kill(2) or sigqueue(3) by another process, not raised by the
// processor or by this program's own abort().
bool sentFromOutside(const siginfo_t* info) noexcept {
    return info && info->si_code <= 0 && info->si_pid != getpid();
}

// The terminal handed back before the default action ends the process (and dumps its core).
// Returning re-runs a faulting instruction, or delivers the signal raised here, which the
// handler's mask holds until then.
void dieOfFault(int sig) noexcept {
    restoreForFault();
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

// SIGTSTP outside the lock: the terminal as the shell expects it, then stop; SIGCONT takes it
// back.
void suspend() noexcept {
    handBackForStop();
    kill(getpid(), SIGSTOP);
}

extern "C" void onSignal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    switch (signalAction(sig, handlers.locked.load())) {
    case SignalAction::EndAfterRestore: endAfterRestore(sig);
    case SignalAction::HangUpCheck:
        if (terminalGone()) endAfterRestore(SIGHUP);
        break;
    case SignalAction::Fault:
        if (!(handlers.locked.load() && sentFromOutside(info))) dieOfFault(sig);
        break;
    case SignalAction::Suspend: suspend(); break;
    case SignalAction::Continue: wakeContinued(); break;
    case SignalAction::Resize: wakeResized(); break;
    case SignalAction::Wake: wake(); break;
    case SignalAction::Default:
    case SignalAction::Ignore: break;
    }
    errno = saved;
}

// What the kernel holds for a signal: caught by onSignal (whatever it then does, which follows
// the lock state), ignored, or left to the default.
enum class Disposition { Caught, Ignored, Default };

Disposition dispositionFor(SignalAction action) {
    if (action == SignalAction::Ignore) return Disposition::Ignored;
    if (action == SignalAction::Default) return Disposition::Default;
    return Disposition::Caught;
}

// Installs the disposition the action needs; `old`, when given, receives the one it replaces.
void install(int sig, SignalAction action, struct sigaction* old = nullptr) {
    struct sigaction sa{};
    sigfillset(&sa.sa_mask);
    switch (dispositionFor(action)) {
    case Disposition::Ignored:
        // Truly ignored, not caught: the kernel then lets a background process's reads fail
        // and its writes and mode changes through, instead of signalling it again and again.
        sa.sa_handler = SIG_IGN;
        break;
    case Disposition::Default: sa.sa_handler = SIG_DFL; break;
    case Disposition::Caught:
        sa.sa_sigaction = onSignal;
        // Restarted, so a resize never fails a file write or a sound write elsewhere with EINTR.
        // On the alternate stack (signal_stack.h).
        sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        break;
    }
    sigaction(sig, &sa, old);
}

// All but the fault signals wait for installRemainingHandlers(); being a fault signal does not
// depend on the lock state.
bool heldUntilSettled(int sig) { return signalAction(sig, true) != SignalAction::Fault; }

KernelMask heldSignals() {
    KernelMask held = 0;
    for (int sig : policedSignals())
        if (heldUntilSettled(sig)) held |= kernelBitOf(sig);
    for (int sig = 32; sig < SIGRTMIN; ++sig) held |= kernelBitOf(sig);
    return held;
}

// Installs the handling the table gives for the lock state and keeps the one it replaces.
void installKeepingPrevious(int sig, bool locked) {
    struct sigaction old {};
    install(sig, signalAction(sig, locked), &old);
    handlers.previous[sig] = {old.sa_handler, old.sa_flags};
}

} // namespace

// The C library keeps the two signals below SIGRTMIN for its threads and refuses them to
// sigaction, yet kill(2) can send them and they end a process by default. While locked they
// are ignored through the system call itself; this program never cancels a thread or changes
// its user, which is what the library wants them for.
void ignoreLibrarySignals(bool ignore) {
    struct KernelSigaction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } ksa{ignore ? SIG_IGN : SIG_DFL, 0, nullptr, 0};
    for (int sig = 32; sig < SIGRTMIN; ++sig)
        syscall(SYS_rt_sigaction, sig, &ksa, nullptr, sizeof ksa.mask);
}

// A real fault must hand the terminal back from the first moment, so those handlers go in
// now; every other policed signal is held until installRemainingHandlers(), one system call for
// fifty-odd.
void installFaultHandlers(bool locked) {
    handlers.settled = false;
    handlers.locked.store(locked);
    changeKernelMask(SIG_BLOCK, heldSignals(), &handlers.heldBefore);
    useSignalStack();
    for (int sig : policedSignals())
        if (!heldUntilSettled(sig)) installKeepingPrevious(sig, locked);
    handlers.installed = true;
}

// A signal held meanwhile is dropped as soon as its handling becomes SIG_IGN, or handled when
// the mask it found comes back: either way as if it had come a moment later.
void installRemainingHandlers() noexcept {
    if (!handlers.installed || handlers.settled) return;
    const bool locked = handlers.locked.load();
    for (int sig : policedSignals())
        if (heldUntilSettled(sig)) installKeepingPrevious(sig, locked);
    ignoreLibrarySignals(locked);
    handlers.settled = true;
    changeKernelMask(SIG_SETMASK, handlers.heldBefore);
}

// Only the signals whose disposition differs between the two states are set again: the caught
// ones follow the lock state through onSignal without a system call. Before
// installRemainingHandlers() only the fault handlers are in, and they are the same in both
// states.
void setLocked(bool locked) {
    const bool was = handlers.locked.exchange(locked);
    if (was == locked || !handlers.settled) return;
    for (int sig : policedSignals()) {
        const SignalAction now = signalAction(sig, locked);
        if (dispositionFor(now) != dispositionFor(signalAction(sig, was))) install(sig, now);
    }
    ignoreLibrarySignals(locked);
}

void restoreHandlers() noexcept {
    // Settled first, so a signal held until now meets the lock's handling, not the old one.
    installRemainingHandlers();
    for (int sig : policedSignals()) {
        struct sigaction old {};
        old.sa_handler = handlers.previous[sig].handler;  // shares its storage with sa_sigaction
        old.sa_flags = handlers.previous[sig].flags;
        sigaction(sig, &old, nullptr);
    }
    ignoreLibrarySignals(false);
    dropSignalStack();
    handlers.locked.store(false);
    handlers.installed = false;
}

// Locked under a guard the terminal is left raw and closed: handed back, it would echo keys and
// take Ctrl-C as a signal until the guard takes it again.
void restoreForFault() noexcept {
    if (!(underGuard() && handlers.locked.load())) restore();
}

} // namespace quorl::handover
