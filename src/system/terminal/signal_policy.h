// What each signal does to the program, locked and unlocked, as one table the terminal installs.
#pragma once

#include <csignal>
#include <span>

namespace quorl {

enum class SignalAction {
    Default,          // left as the system has it (those that do nothing by default)
    Ignore,           // SIG_IGN: also lets a background write or mode change through
    EndAfterRestore,  // hand the terminal back, then exit with 128 + the signal
    HangUpCheck,      // end as above only when the terminal is really gone, else nothing
    Fault,            // sent by another process while locked: nothing; else restore and die
    Suspend,          // hand the terminal back, stop, and take it again on SIGCONT
    Resize,           // repaint at the new size
    Wake,             // only wake the loop, which then checks who holds the terminal
    Continue,         // raw mode back and a whole repaint
};

// While locked every signal that would end or stop the program is ignored or handled, so only
// the unlock sequence ends the lock (SIGKILL and SIGSTOP aside, which no program can catch).
// Unlocked, the ending ones hand the terminal back before the program ends.
SignalAction signalAction(int sig, bool locked);

// Every signal the table gives an action other than Default for.
std::span<const int> policedSignals();

} // namespace quorl
