// Writing a dated record: the date and time are read from the clock as the record is written.
#include "core/dated_record.h"

#include "text/text.h"

namespace quorl {

std::string appendDatedRecord(Platform& io, const char* fileName, const std::string& words) {
    const LocalTime t = io.clock.now();
    return io.files.append(fileName, words + dateText(t.day, t.month, t.year) + " " +
                                         timeText(t.hour, t.minute, t.second) + "\r\n");
}

} // namespace quorl
