// The stack limit raised at the start, and the switch to a stack of the program's own when the
// hard limit is too low: the main thread's stack is the one thing the limit holds.
#include "system/program_stack.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

namespace quorl {

namespace {

struct Call {
    int (*body)(int, char**);
    int argc;
    char** argv;
    int result;
};
Call call{};
ucontext_t started{}, running{};

void runCall() { call.result = call.body(call.argc, call.argv); }

// Whether the main thread's stack may now grow to `bytes`. Raising the soft limit at run time
// lets the stack grow further: Linux checks the limit whenever the stack grows, and it leaves
// a gap of at least 128 MiB below the stack when the program starts.
bool raiseStackLimit(rlim_t bytes) {
    rlimit lim{};
    if (getrlimit(RLIMIT_STACK, &lim) != 0) return false;
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= bytes) return true;
    const bool room = lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= bytes;
    lim.rlim_cur = room ? bytes : lim.rlim_max;
    return setrlimit(RLIMIT_STACK, &lim) == 0 && room;
}

} // namespace

int runWithStackRoom(int (*body)(int, char**), int argc, char** argv) {
    if (raiseStackLimit(ProgramStackBytes)) return body(argc, argv);
    const std::size_t guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* base = mmap(nullptr, guard + ProgramStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return body(argc, argv);
    if (mprotect(base, guard, PROT_NONE) != 0 || getcontext(&running) != 0)
        return body(argc, argv);
    running.uc_stack.ss_sp = static_cast<char*>(base) + guard;
    running.uc_stack.ss_size = ProgramStackBytes;
    running.uc_link = &started;
    call = Call{body, argc, argv, 1};
    makecontext(&running, runCall, 0);
    if (swapcontext(&started, &running) != 0) return body(argc, argv);
    return call.result;  // the stack stays mapped: the process ends now
}

} // namespace quorl
