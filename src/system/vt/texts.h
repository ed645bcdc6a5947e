// The texts the virtual consoles' hold reads and writes, parsed without a system call: the
// kernel's SysRq setting and command line, and the two state files a killed lock leaves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::vt {

// A number of decimal digits alone, as the state files and the kernel's settings write them.
std::optional<long> wholeNumber(std::string_view text);
// The value of /proc/sys/kernel/sysrq: a decimal number, a line end after it at most.
std::optional<int> parseSysrq(std::string_view text);
// Whether the kernel's command line turns SysRq on for good, whatever the setting says.
bool sysrqForcedOn(std::string_view cmdline);

// The hold's state file: the SysRq setting to put back and the process holding the vts.
struct HoldState {
    int sysrq = -1;  // -1: the kernel has no SysRq setting
    long pid = 0;
    bool operator==(const HoldState&) const = default;
};
std::string holdStateText(const HoldState& state);
std::optional<HoldState> parseHoldState(std::string_view text);
// The state to write at a take: the SysRq setting that a lock which died holding the vts
// saved is the one to put back (the one now is that lock's 0); else the one now.
HoldState stateAtTake(const std::optional<HoldState>& left, int sysrqNow, long pid);

// The new vt's state file (--new-console): the vt that was in front, the one taken, and the
// process that took it.
struct NewVtState {
    int from = 0;  // the vt in front before, 1-based as /dev/ttyN names it
    int to = 0;    // the vt taken
    long pid = 0;
    bool operator==(const NewVtState&) const = default;
};
std::string newVtStateText(const NewVtState& state);
std::optional<NewVtState> parseNewVtState(std::string_view text);

} // namespace quorl::vt
