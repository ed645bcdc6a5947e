// A small fixture for the editor's screens: the program's state on the in-memory platform with
// the default settings, so one screen at a time can be run and its next screen checked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/driver.h"
#include "harness.h"
#include "support/memory_platform.h"

namespace quorl::test {

inline const Key EnterKey = characterKey(code::Enter);

class EditorScreens : public ::testing::Test {
protected:
    EditorScreens() { restoreDefaults(program.settings); }

    // Types the line and Enter ahead, then runs the screen.
    Step answer(Step step, const std::string& line) {
        m.keyboard.typeText(line);
        m.keyboard.type(EnterKey);
        return runStep(program, step);
    }
    Step run(Step step) { return runStep(program, step); }
    std::string row(int r) const { return rowUtf8(m.console, r); }
    // Columns from..to of one row, as code page 437 codes.
    std::string cells(int r, int from, int to) const {
        return m.console.rowText(r).substr(static_cast<std::size_t>(from - 1),
                                           static_cast<std::size_t>(to - from + 1));
    }

    MemoryPlatform m;
    Program program{m.platform};
};

// The screen the program shows after a fallback: the default lock screen, taken from a run
// that had no settings file at all.
inline std::vector<std::string> defaultLockScreen() {
    Machine fresh;
    fresh.run(1);  // stops in the lock loop, before the idle prompt starts
    return screenRows(fresh.console);
}

} // namespace quorl::test
