// Writing a dated record: the date and time are read from the clock as the record is written.
#include "app/dated_record.h"

#include "app/text.h"
#include "platform/error.h"

namespace quorl {

std::string appendDatedRecord(Platform& io, const char* fileName, const std::string& words) {
    try {
        io.files.openAppend(fileName);
        const LocalTime t = io.clock.now();
        io.files.write(words + dateText(t.day, t.month, t.year) + " " +
                       timeText(t.hour, t.minute, t.second) + "\r\n");
        io.files.close();
        return {};
    } catch (const ProgramError& e) {
        io.files.closeQuietly();
        const std::string why = e.what();
        return why.empty() ? "failed" : why;
    }
}

} // namespace quorl
