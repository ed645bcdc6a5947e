// The alarm: a black screen with the terminate message blinking yellow, one record in log.alm
// made safe on disk before the first note (when the log takes it), then the tune and
// "SAFETY ON" for ever.
#include "screens/alarm/alarm.h"

#include "screens/alarm/terminate_message.h"
#include "core/dated_record.h"

namespace quorl {

namespace {
constexpr const char* AttemptLogName = "log.alm";
constexpr int AlarmForeground = 30;  // yellow (14) blinking (16)
} // namespace

std::string appendAttemptRecord(Program& program) {
    return appendDatedRecord(program.io, AttemptLogName, "Attempted Entry ");
}

Step raiseAlarm(Program& program) {
    Console& con = program.io.console;
    con.setColours(0, 0, 0);
    con.clear();
    con.setForeground(AlarmForeground);
    paintTerminateMessage(program);
    program.lock.alarmRaised = true;
    keepProgress(program);
    // The record's flush to disk can take milliseconds: the screen must not lag the countdown's
    // end by them.
    program.io.terminalLock.present();
    // A log that cannot take the record (full, a directory, a FIFO) must not call the alarm
    // off: the record is missing, the alarm sounds all the same.
    if (!program.attemptLogged) {
        program.attemptLogged = true;
        appendAttemptRecord(program);
        keepProgress(program);
    }
    for (;;) {
        program.io.sound.playTune(AlarmTune);
        con.moveTo(1, 1);
        con.write("SAFETY ON");
        con.endRow();
    }
}

} // namespace quorl
