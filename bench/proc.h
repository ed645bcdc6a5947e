// What the kernel counts for a process: CPU ticks, scheduler run time, context switches, memory.
#pragma once

#include <sys/types.h>


struct ProcSample {
    long ticks = 0;          // utime + stime, in clock ticks
    long long runNs = 0;     // schedstat run time, summed over the threads
    long voluntary = 0;      // voluntary context switches (wake-ups), summed over the threads
    long involuntary = 0;
    long rssKb = 0;          // VmRSS
    long hwmKb = 0;          // VmHWM
    long pssKb = 0;          // Pss of smaps_rollup: shared pages divided among their users
    long privateKb = 0;      // Private_Clean + Private_Dirty: pages no other process maps
    int threads = 0;
};

#include <string>

namespace bench {
// VmRSS split by what is mapped ("libc.so.6 1292 kB, ..."), largest first, with the private
// anonymous part (Pss_Anon) at the end.
std::string rssByMapping(pid_t pid);
}

namespace bench {

// Reads /proc/PID/stat, /proc/PID/status, /proc/PID/smaps_rollup and every
// /proc/PID/task/*/{schedstat,status}.
ProcSample sampleProcess(pid_t pid);
// The process that draws and reads the keys: quorl's lock, the child of the guard that was
// started, which runs the same program (or waits as its small program, from a memory file);
// any other program (vlock) is that process itself.
pid_t lockOf(pid_t pid);
// The whole of a started program: CPU, run time and wake-ups of the lock and of its guard
// summed, memory of the lock alone (see the memory rows for the guard's).
ProcSample sampleWhole(pid_t pid);

} // namespace bench
