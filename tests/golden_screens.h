// Screens that more than one test file expects whole, written once: the default alarm's boxes
// and the credits.
#pragma once

#include <string>
#include <vector>

namespace quorl::test {

// The alarm's two boxes with the default messages, rows 8 to 19, below row 1 and above row 21:
// the alarm screen has "SAFETY ON" on top, the editor's preview of it "Press any key" below.
inline std::vector<std::string> defaultAlarmRows(const std::string& row1,
                                                 const std::string& row21) {
    return {
        row1, "", "", "", "", "", "",
        "                   ╔═══════════════════════════════════════╗",
        "                   ║                                       ║",
        "                   ║             ACCESS DENIED             ║",
        "                   ║                                       ║",
        "                   ║             IMPROPER USER             ║",
        "                   ║                                       ║",
        "                   ║                                       ║",
        "                   ╚═══════════════════════════════════════╝",
        "",
        "                   ╔═══════════════════════════════════════╗",
        "                   ║           COMPUTER LOCK ON            ║",
        "                   ╚═══════════════════════════════════════╝",
        "", row21,
    };
}

// The credits that end a run through the editor, and the unlock (rows 1 to 22).
inline const std::vector<std::string> CreditsScreen = {
        "", "", "", "", "", "",
        "                          ╔═══════════════════╗",
        "                          ║     Written by    ║",
        "                          ║    Merrow Quist   ║",
        "                          ║     Fallowmere    ║",
        "                          ╚═══════════════════╝",
        "", "", "", "", "", "", "", "",
        "    ╔═════════════════════════════════════════════════════════════════════╗",
        "    ║                                                                     ║",
        "    ╚═════════════════════════════════════════════════════════════════════╝",
};

} // namespace quorl::test
