// The alternate signal stack: one mapping and the stack it replaced.
#include "system/terminal/signal_stack.h"

#include <csignal>
#include <cstddef>
#include <sys/mman.h>

namespace quorl::handover {

namespace {

constexpr std::size_t SignalStackBytes = 64 * 1024;

struct SignalStack {
    // Null when nothing is mapped; previous has a meaning only while this is set.
    void* base = nullptr;
    stack_t previous{};
};
SignalStack signalStack;

} // namespace

void useSignalStack() noexcept {
    void* base = mmap(nullptr, SignalStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null; stored as null, one test serves here
    // and in dropSignalStack().
    signalStack.base = base == MAP_FAILED ? nullptr : base;
    if (!signalStack.base) return;
    stack_t ss{};
    ss.ss_sp = signalStack.base;
    ss.ss_size = SignalStackBytes;
    sigaltstack(&ss, &signalStack.previous);
}

void dropSignalStack() noexcept {
    if (!signalStack.base) return;
    // Before the unmapping, or a handler with SA_ONSTACK could start on memory that is gone.
    sigaltstack(&signalStack.previous, nullptr);
    munmap(signalStack.base, SignalStackBytes);
    // Makes a second call a no-op.
    signalStack.base = nullptr;
}

} // namespace quorl::handover
