// What a start must have before the terminal is touched: the keyboard held by this process alone,
// and the descriptors and memory the whole run needs, so a lock never begins that cannot last.
#pragma once

#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>

namespace quorl {

// Who holds the terminal, as the kernel tells it: the session the terminal controls (-1 when it
// controls none, or not this process's), the group in its foreground, and this process's own;
// and, when the terminal is not its own, whether this process has a controlling terminal at all.
struct TerminalHolders {
    pid_t terminalSession = -1;
    pid_t ownSession = -1;
    pid_t foregroundGroup = -1;
    pid_t ownGroup = -1;
    bool controllingTerminal = true;
};
TerminalHolders holdersOf(int fd);

// The one-line refusal unless the terminal is this process's controlling terminal and its group
// is the terminal's foreground group: otherwise a shell reads the keys typed at the lock. The
// line says which of them it found instead.
std::optional<std::string> keyboardRefusal(const TerminalHolders& holders);

// Descriptors the run holds at most at once: the terminal and its own node (for the mode), the
// timer and the one that sees the clock jump, the signal pipe, the file channel and a
// directory, the sound child's socket pair and, while the child starts, the descriptor that
// watches it. The socket that tells the service manager the lock is up is open only a moment,
// at the first frame, before any of the files or the sound.
inline constexpr int RunDescriptors = 11;
// Address space the run may still take after the start: the alarm, its tunes and the sound
// library come later, with their stacks and buffers, and a want of memory then must not end it.
inline constexpr std::size_t RunMemoryBytes = std::size_t{8} << 20;

// The descriptors free at the moment, counted up to `wanted` by taking them and giving them back.
int freeDescriptors(int wanted);
// Whether `bytes` of address space can be mapped at the moment (mapped and unmapped again).
bool memoryAvailable(std::size_t bytes);
// The line refusing a start without the run's address space, with the limits found as ulimit
// shows them (RLIM_INFINITY: unlimited), written into `line` without allocating: there may be
// no memory for it.
void memoryRefusal(char* line, std::size_t size, rlim_t addressLimit, rlim_t dataLimit);

// The one-line refusal when fewer descriptors are free than the run needs, or nothing.
std::optional<std::string> descriptorRefusal(int freeCount);

} // namespace quorl
