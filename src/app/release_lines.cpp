// The lines of quorl --release-consoles: what was given back, in the words of the manual.
#include "app/release_lines.h"

#include <cstring>

namespace quorl {

namespace {

// Turns the outcome of releasing a killed lock's hold, and of freeing the vt it took, into text
// for standard error and an exit status. Nothing is released here: the caller fills the structs
// first, and each outcome reads just the fields that belong to it. Status 1 goes with a step that
// was refused or failed, and 0 with the rest.
std::string messagesSaid(bool wereOn) {
    return wereOn ? "kernel messages were on the console already"
                  : "kernel messages back on the console";
}

} // namespace

ReleaseReport reportHoldReleased(const HoldReleased& r) {
    using Outcome = HoldReleased::Outcome;
    // Three of the outcomes below quote this; the two that stopped before unlocking, and the
    // failed SysRq one, leave it out.
    const std::string messages = messagesSaid(r.messagesWereOn);
    switch (r.outcome) {
    case Outcome::Refused:
        // The hint is added only when a running lock holds the state file, since only then is
        // there something to unlock or kill.
        return {"quorl --release-consoles: " + r.why +
                    (r.heldByLock ? "; unlock it or kill it first" : "") + "\n",
                1};
    case Outcome::SwitchingLocked:
        return {std::string("quorl --release-consoles needs root on a machine with virtual "
                            "consoles: ") + std::strerror(r.error) + "\n",
                1};
    case Outcome::NothingSaved:
        // Nothing says a lock held anything: switching may not have been locked either.
        return {"quorl: no hold of a lock was saved in " + r.stateFile +
                    ": console switching is unlocked, " + messages + ", SysRq left as it is\n",
                0};
    case Outcome::NoSysrqSaved:
        return {"quorl: console switching unlocked, " + messages +
                    "; no SysRq setting was saved in " + r.stateFile + ", it stays as it is\n",
                0};
    case Outcome::SysrqNotSetBack:
        // Switching is already unlocked at this point, yet the status is 1 because the SysRq
        // setting was not put back.
        return {"quorl: console switching unlocked, but " + r.sysrqPath +
                    " could not be set back to " + std::to_string(r.sysrq) + ": " +
                    std::strerror(r.error) + "\n",
                1};
    case Outcome::SysrqSetBack:
        return {"quorl: console switching unlocked, " + messages + ", SysRq set back to " +
                    std::to_string(r.sysrq) + "\n",
                0};
    }
    // Each enumerator returns above; without a default label a compiler can warn when a new one
    // has no case.
    return {};
}

ReleaseReport reportNewVtReleased(const NewVtReleased& r) {
    // Tested first: when no vt was named, the other fields say nothing, and the empty report means
    // no line and status 0.
    if (!r.left) return {};
    if (!r.freed)
        return {"quorl: tty" + std::to_string(r.to) + ", which a killed lock took, could not be "
                "freed: " + std::strerror(r.error) + "\n",
                1};
    return {"quorl: tty" + std::to_string(r.from) + " in front again, tty" +
                std::to_string(r.to) + " freed\n",
            0};
}

} // namespace quorl
