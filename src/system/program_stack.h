// Room for the program's stack whatever limit it was started with: the soft limit raised where
// the hard limit allows, and a stack of the program's own where it does not, so that no limit
// set before the start makes the lock overflow its stack at the first key or the first sound.
#pragma once

#include <cstddef>

namespace quorl {

inline constexpr std::size_t ProgramStackBytes = std::size_t{8} << 20;

// Gives body(argc, argv): run on the main thread's stack once its soft limit is raised to
// ProgramStackBytes, or, where the hard limit holds it below that, on a stack of that size
// mapped apart (which no stack limit holds) below a page that ends an overflow with a fault.
// Without memory for that stack, the body runs where it is.
int runWithStackRoom(int (*body)(int, char**), int argc, char** argv);

} // namespace quorl
