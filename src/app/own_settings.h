// Whether a lock that nobody watches start may run with the settings it finds: a lock on a new
// console, started by a service, would otherwise show the built-in settings' unlock keys on its
// screen to whoever comes to the machine.
#pragma once

#include <optional>
#include <string>

namespace quorl {

class FileChannel;

// The one-line refusal when quorl.dat in the current directory is missing or could not be used
// (damaged, not trusted, a value the lock refuses), so the built-in settings would be shown;
// nothing when the lock would show the owner's own.
[[gnu::cold]] std::optional<std::string> builtInSettingsRefusal(FileChannel& files,
                                                  const std::string& directory);

} // namespace quorl
