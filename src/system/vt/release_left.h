// quorl --release-consoles: undoes what a lock killed while holding the virtual consoles left
// held, as facts for the app to word (app/release_lines.h).
#pragma once

#include "app/release_lines.h"

namespace quorl::vt {

// Claims the hold's state file, unlocks switching, lets kernel messages through and puts the
// SysRq setting saved back; the state file dropped once all of it is given back.
[[gnu::cold]] HoldReleased releaseLeftHold();

} // namespace quorl::vt
