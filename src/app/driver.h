// The driver: the one step switch, and the loop that runs the steps and catches failures.
#pragma once

#include <string>
#include <vector>

#include "core/program.h"

namespace quorl {

// Runs one step and gives the one that follows it; a value that names no step gives the lock
// screen. Lets ProgramError through.
Step runStep(Program& program, Step step);

// How a run ended: the exit status, which runProgram leaves at 0, and the lines for standard
// error once the terminal is back (app/run_notes.h), each without its line end.
struct RunEnd {
    int status = 0;
    std::vector<std::string> notes;
};

// Start-up and the driver loop; returns only when the owner ends the run after an unlock (the
// unlocked screen's key, or the credits), with status 0. A failure of a step never ends it, nor
// does the alarm, and a terminal gone ends the process from inside the platform instead. While locked (lock screen, lock loop, alarm) any failure keeps the settings in
// force: the lock screen is painted again, or the alarm goes on, a failure that keeps coming
// being tried again once a second. Elsewhere the program-wide error falls back to the
// defaults; any other exception locks again in the settings in force (the defaults where they
// may be half read or half edited). A lock started again after its process died goes on from
// `resume`: the wrong keys counted, the countdown's end, the alarm and its record.
RunEnd runProgram(Platform& io, const LockProgress& resume = {});

// Puts the defaults back after a failure; cannot fail.
void errorFallback(Program& program);

} // namespace quorl
