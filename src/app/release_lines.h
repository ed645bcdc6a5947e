// What quorl --release-consoles found and did, as the virtual consoles' adapters report it, and
// the lines that tell the user, with the command's exit status.
#pragma once

#include <string>

namespace quorl {

// The hold that a killed lock left (--all): the state file claimed, switching unlocked, kernel
// messages let through and SysRq put back, as far as it went.
struct HoldReleased {
    enum class Outcome {
        Refused,          // the state file could not be claimed: `why`
        SwitchingLocked,  // switching could not be unlocked: `error`
        NothingSaved,     // no hold was saved; switching unlocked, SysRq left as it is
        NoSysrqSaved,     // the lock's kernel had no SysRq setting; switching unlocked
        SysrqNotSetBack,  // switching unlocked, SysRq not set back to `sysrq`: `error`
        SysrqSetBack,     // switching unlocked, SysRq set back to `sysrq`
    };
    Outcome outcome = Outcome::NothingSaved;
    std::string why;               // Refused: the line why not
    bool heldByLock = false;       // Refused: by a running lock, which could be unlocked
    int error = 0;                 // an errno
    bool messagesWereOn = false;   // kernel messages were on the console already
    int sysrq = -1;                // the setting saved
    std::string stateFile;         // where the hold's state is kept
    std::string sysrqPath;         // the kernel's SysRq setting
};

// The vt that a killed lock took (--new-console), once the hold is released.
struct NewVtReleased {
    bool left = false;   // the lock's state file named one
    bool freed = false;  // the vt in front again and the taken one freed
    int from = 0, to = 0;
    int error = 0;       // an errno when not freed
};

// The lines for standard error (each ending in a line end, none when there is nothing to say)
// and the exit status of that part of the command.
struct ReleaseReport {
    std::string lines;
    int status = 0;
};
ReleaseReport reportHoldReleased(const HoldReleased& released);
ReleaseReport reportNewVtReleased(const NewVtReleased& released);

} // namespace quorl
