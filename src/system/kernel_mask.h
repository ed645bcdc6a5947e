// The kernel's own signal mask, one bit per signal, set by the system call itself: the C
// library's sigprocmask leaves out the two signals it keeps for itself, which the program holds
// with the rest.
#pragma once

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorl {

using KernelMask = unsigned long;

inline KernelMask kernelBitOf(int sig) { return 1UL << (sig - 1); }

// `how` is SIG_BLOCK (add `mask`) or SIG_SETMASK (put `mask` in place); `old`, when given,
// receives the mask before.
inline void changeKernelMask(int how, KernelMask mask, KernelMask* old = nullptr) {
    syscall(SYS_rt_sigprocmask, how, &mask, old, sizeof(KernelMask));
}

} // namespace quorl
