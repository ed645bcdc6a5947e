// What the file channel says about a file it cannot use, shared by its read and write sides.
#pragma once

#include <sys/stat.h>

#include <string>

namespace quorl::file_messages {

// The messages are built only when a file cannot be used: cold (src/cold_code.ld).
// A name as the messages give it: with its directory, so a line read after the run, perhaps in
// another directory, says which file it was.
[[gnu::cold]] std::string shownName(const std::string& name);
// "what /dir/name: the error's text".
[[gnu::cold]] std::string failure(const std::string& what, const std::string& name,
                                  int err);
[[noreturn, gnu::cold]] void fail(const std::string& what, const std::string& name,
                                   int err);
// What a failed open(2) says; with O_NOFOLLOW, ELOOP means the name is a symbolic link.
[[gnu::cold]] std::string openFailure(const std::string& what, const std::string& name,
                                      int err);
// Why the file just opened on fd may not be used, or "" when it may; st is filled for later use.
std::string refusalOf(int fd, struct stat& st);

} // namespace quorl::file_messages
