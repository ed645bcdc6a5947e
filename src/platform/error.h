// The program-wide failure: raised by the platform and the conversions, caught only by the driver.
#pragma once

#include <stdexcept>
#include <string>

namespace quorl {

// Whatever is refused (a colour, a cursor position, a file, a character code) raises this.
// The driver catches it, restores the defaults and paints the lock screen again (while locked it
// keeps the settings in force instead); only the log writer catches it before, since a record
// that cannot be written must not change the lock.
class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace quorl
