// The handover's two steps in their order: the pipe and the fault handlers before the terminal
// is kept, so that a fault from the first moment finds a way back.
#include "system/terminal/handover.h"

#include <stdexcept>

#include "system/terminal/saved_terminal.h"
#include "system/terminal/signal_handlers.h"
#include "system/terminal/wake_pipe.h"

namespace quorl::handover {

namespace {

bool taken = false;

} // namespace

void take(int in, int out, const termios& saved, bool locked) {
    if (taken) throw std::logic_error("one terminal at a time");
    openWakePipe();
    installFaultHandlers(locked);
    keepTerminal(in, out, saved);
    taken = true;
}

void release() noexcept {
    restoreHandlers();
    forgetTerminal();
    closeWakePipe();
    taken = false;
}

} // namespace quorl::handover
