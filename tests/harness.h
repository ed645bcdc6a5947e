// Test helpers: run the program on the in-memory platform and read the console back as text.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/driver.h"
#include "platform/terminal/code_page.h"
#include "settings/settings.h"
#include "support/memory_platform.h"

namespace quorl::test {

// The in-memory platform with a settings file and a way to run the whole program until the
// simulation ends (no keys left while waiting, or the time limit).
struct Machine : MemoryPlatform {
    bool ended = false;  // runProgram returned (the run ended normally)
    RunEnd end;          // what it returned
    LockProgress resume;  // as a lock started again after a crash gets it
    void withSettings(const std::vector<std::string>& records) {
        std::string data;
        for (const std::string& r : records) data += r + "\r\n";
        files.files["quorl.dat"] = data;
    }
    // An idle lock never ends by itself: the default limit keeps a forgotten one short.
    void run(double limit = 3600) {
        clock.limit = limit;
        try {
            end = runProgram(platform, resume);
            ended = true;
        } catch (const SimulationEnd&) {
        }
    }
    std::string file(const std::string& name) {
        auto it = files.files.find(name);
        return it == files.files.end() ? std::string() : it->second;
    }
};

// Twenty records: the defaults with the given slots replaced.
inline std::vector<std::string> settingsWith(
    std::initializer_list<std::pair<int, std::string>> changes) {
    std::vector<std::string> r(DefaultSettings.begin() + 1, DefaultSettings.end());
    for (const auto& [slot, text] : changes) r[static_cast<std::size_t>(slot - 1)] = text;
    return r;
}

// One console row as UTF-8, trailing blanks kept.
inline std::string rowUtf8(const Console& con, int row) {
    std::string out;
    for (int c = 1; c <= Console::Cols; ++c) out += cp437ToUtf8(con.at(row, c).ch);
    return out;
}

inline std::vector<std::string> screenRows(const Console& con) {
    std::vector<std::string> rows;
    for (int r = 1; r <= Console::Rows; ++r) rows.push_back(rowUtf8(con, r));
    return rows;
}

// Pads each expected row to 80 columns, so screens can be written without trailing blanks.
inline std::vector<std::string> padRows(std::vector<std::string> rows) {
    rows.resize(Console::Rows);
    for (std::string& r : rows) {
        std::size_t width = 0;
        for (unsigned char ch : r) width += (ch & 0xC0) != 0x80;
        if (width < 80) r.append(80 - width, ' ');
    }
    return rows;
}

inline void expectScreen(const Console& con, const std::vector<std::string>& expected) {
    const std::vector<std::string> want = padRows(expected), got = screenRows(con);
    for (int r = 0; r < Console::Rows; ++r)
        EXPECT_EQ(got[r], want[r]) << "row " << (r + 1);
}

// Every cell in (fg, bg) except the listed rows.
inline void expectColours(const Console& con, int fg, int bg, std::vector<int> exceptRows = {}) {
    int wrong = 0;
    for (int r = 1; r <= Console::Rows; ++r) {
        bool skip = false;
        for (int e : exceptRows) skip |= e == r;
        if (skip) continue;
        for (int c = 1; c <= Console::Cols; ++c) {
            const Cell& cell = con.at(r, c);
            if ((cell.fg != fg || cell.bg != bg) && wrong++ < 5)
                ADD_FAILURE() << "cell (" << r << "," << c << ") is " << int(cell.fg) << "/"
                              << int(cell.bg) << ", want " << fg << "/" << bg;
        }
    }
}

} // namespace quorl::test
