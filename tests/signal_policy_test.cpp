// The signal table: what each signal does to the program, locked and unlocked.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "system/terminal/signal_policy.h"

namespace quorl {
namespace {

// Two passes over signalAction: a table pins the exact action for chosen signals in both states,
// then a sweep of the signal numbers catches those the table leaves out.
TEST(SignalPolicy, LockedNothingEndsOrStopsTheProgram) {
    using A = SignalAction;
    // Each row gives the locked action first: SIGTSTP is ignored while locked but suspends when
    // unlocked.
    struct Case {
        int sig;
        A locked, unlocked;
    } cases[] = {
        {SIGINT, A::Ignore, A::EndAfterRestore},   {SIGTERM, A::Ignore, A::EndAfterRestore},
        {SIGQUIT, A::Ignore, A::EndAfterRestore},  {SIGUSR1, A::Ignore, A::EndAfterRestore},
        {SIGALRM, A::Ignore, A::EndAfterRestore},  {SIGVTALRM, A::Ignore, A::EndAfterRestore},
        {SIGPROF, A::Ignore, A::EndAfterRestore},  {SIGXCPU, A::Ignore, A::EndAfterRestore},
        {SIGIO, A::Ignore, A::EndAfterRestore},    {SIGPWR, A::Ignore, A::EndAfterRestore},
        {SIGSTKFLT, A::Ignore, A::EndAfterRestore}, {SIGRTMIN, A::Ignore, A::EndAfterRestore},
        {SIGRTMAX, A::Ignore, A::EndAfterRestore}, {SIGPIPE, A::Ignore, A::Ignore},
        {SIGXFSZ, A::Ignore, A::Ignore},           {SIGHUP, A::HangUpCheck, A::EndAfterRestore},
        {SIGTSTP, A::Ignore, A::Suspend},          {SIGTTIN, A::Ignore, A::Default},
        {SIGTTOU, A::Ignore, A::Default},          {SIGSEGV, A::Fault, A::Fault},
        {SIGABRT, A::Fault, A::Fault},             {SIGSYS, A::Fault, A::Fault},
        {SIGTRAP, A::Fault, A::Fault},             {SIGWINCH, A::Resize, A::Resize},
        {SIGCONT, A::Continue, A::Continue},       {SIGCHLD, A::Default, A::Default},
        {SIGURG, A::Wake, A::Wake},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT, so one wrong row doesn't hide the rest; strsignal names the
        // signal that failed.
        EXPECT_EQ(signalAction(c.sig, true), c.locked) << strsignal(c.sig);
        EXPECT_EQ(signalAction(c.sig, false), c.unlocked) << strsignal(c.sig);
    }
    // Whatever ends a process by default is policed: none is left at its default while locked.
    for (int sig = 1; sig < NSIG; ++sig) {
        // SIGKILL and SIGSTOP can't be caught or ignored, and numbers from 32 up to SIGRTMIN are
        // kept by the C library for its threads.
        if (sig == SIGKILL || sig == SIGSTOP || (sig >= 32 && sig < SIGRTMIN)) continue;
        // The default action of these four neither ends nor stops a process, so Default is
        // acceptable even while locked.
        const bool harmless = sig == SIGCHLD || sig == SIGURG || sig == SIGWINCH || sig == SIGCONT;
        if (!harmless) {
            // SIGBUS, for one, has no row above and is checked only here.
            EXPECT_NE(signalAction(sig, true), A::Default) << strsignal(sig);
        }
    }
}

} // namespace
} // namespace quorl
