// The kernel's settings that the hold on the virtual consoles reads and changes: SysRq, the
// console's log level, the command line it was started with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quorl::vt {

inline constexpr const char* SysrqPath = "/proc/sys/kernel/sysrq";
// klogctl's SYSLOG_ACTION_CONSOLE_OFF and _ON: kernel messages kept off the console, or let
// through again.
inline constexpr int KernelMessagesOff = 6, KernelMessagesOn = 7;
// The most of any setting read here (the kernel's command line).
inline constexpr std::size_t MaxSettingBytes = 4096;

// Reads at most `limit` bytes (MaxSettingBytes at the most) of a file into text; false when it
// cannot be opened or read.
bool readSetting(const char* path, std::size_t limit, std::string& text);
// The console's log level, the first field of /proc/sys/kernel/printk; nothing when it cannot be
// read.
std::optional<long> consoleLogLevel();

} // namespace quorl::vt
