// The alarm on the in-memory platform: the screen whole, the attempt record, the endless cycle of
// tune and "SAFETY ON", the failure that falls back before any sound, and the failed record that
// does not.
#include <gtest/gtest.h>

#include "screens/alarm/alarm.h"
#include "screens/alarm/terminate_message.h"
#include "golden_screens.h"
#include "harness.h"

namespace quorl {
namespace {

using test::Machine;

const std::vector<std::string> AlarmScreen = test::defaultAlarmRows("SAFETY ON", "");

void raiseDefaultAlarm(Machine& m, double limit, const std::string& existingLog = "") {
    if (!existingLog.empty()) m.files.files["log.alm"] = existingLog;
    m.keyboard.typeText("xxx");  // three wrong keys in idle mode
    m.run(limit);
}

// The alarm screen is on the terminal before the attempt record goes to disk, whose flush can
// take milliseconds.
TEST(Alarm, ScreenPresentedBeforeTheRecordIsWritten) {
    Machine m;
    bool shownBeforeRecord = false;
    m.terminalLock.onPresent = [&] {
        if (!m.file("log.alm").empty()) return;
        const std::string row = test::rowUtf8(m.console, 10);
        shownBeforeRecord = shownBeforeRecord || row.find("ACCESS DENIED") != std::string::npos;
    };
    raiseDefaultAlarm(m, 5);
    EXPECT_TRUE(shownBeforeRecord);
    EXPECT_EQ(m.file("log.alm").size(), 37u);
}

TEST(Alarm, ScreenWholeBlinkingYellowOnBlack) {
    Machine m;
    raiseDefaultAlarm(m, 5);
    test::expectScreen(m.console, AlarmScreen);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const Cell& cell = m.console.at(r, c);
            EXPECT_EQ(cell.bg, 0);
            if (cell.ch != ' ') {
                EXPECT_EQ(cell.fg, 30) << r << "," << c;
            }
        }
    EXPECT_EQ(m.console.border(), 0);
    EXPECT_TRUE(m.terminalLock.locked);
}

TEST(Alarm, RecordIsAppendedOnceBeforeTheFirstNote) {
    Machine m;
    m.keyboard.typeText("xxx", 9.5);
    m.run(30);
    EXPECT_EQ(m.file("log.alm"), "Attempted Entry 20-12-2026 14:03:16\r\n");
    EXPECT_EQ(m.file("log.alm").size(), 37u);
    ASSERT_FALSE(m.sound.played.empty());
    EXPECT_EQ(m.sound.played.front().at, 9.5);
}

TEST(Alarm, AppendsAfterTheLastByteOfAnOldLog) {
    for (const std::string old : {"Attempted Entry 01-01-2000 00:00:00", "old\r\n\x1a"}) {
        Machine m;
        raiseDefaultAlarm(m, 5, old);
        EXPECT_EQ(m.file("log.alm"), old + "Attempted Entry 20-12-2026 14:03:07\r\n");
    }
}

TEST(Alarm, TuneAndNoticeEvery739MillisecondsForEver) {
    Machine m;
    m.keyboard.typeText("zzzzzz", 3);  // keys during the alarm change nothing
    raiseDefaultAlarm(m, 10000 * 0.7396 + 0.1);
    const auto& played = m.sound.played;
    ASSERT_GE(played.size(), 10000u);
    for (std::size_t i = 0; i < played.size(); ++i) {
        // The tune itself, not the program's constant: a changed note must show here.
        ASSERT_EQ(played[i].tune, "l64abcdefgabcdefg6");
        ASSERT_NEAR(played[i].seconds, 13 * 2.0 / 64 + 2.0 / 6, 1e-9);
        if (i) {
            ASSERT_NEAR(played[i].at - played[i - 1].at, 0.739583, 1e-5);
        }
    }
    test::expectScreen(m.console, AlarmScreen);
    EXPECT_EQ(m.file("log.alm").size(), 37u);
}

TEST(Alarm, NoticeAppearsOnlyAfterTheFirstTune) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    mp.clock.limit = 0.5;  // within the first run of the tune
    EXPECT_THROW(raiseAlarm(p), SimulationEnd);
    EXPECT_EQ(mp.console.rowText(1), std::string(80, ' '));
}

// A terminate string too long to centre makes the file damaged: the defaults from the first
// frame, and three wrong keys raise the defaults' own alarm, recorded and sounding.
TEST(Alarm, ATerminateStringTooLongMakesTheFileDamaged) {
    for (const int terminateSlot : {16, 17, 18}) {
        Machine m;
        m.withSettings(test::settingsWith({{1, "mine"}, {terminateSlot, std::string(79, 'T')}}));
        m.keyboard.typeText("xxx", 1);
        m.run(5);
        EXPECT_EQ(m.file("log.alm").size(), 37u) << terminateSlot;
        EXPECT_GE(m.sound.played.size(), 4u) << terminateSlot;
        test::expectScreen(m.console, AlarmScreen);
    }
}

// A log that cannot take the record leaves the alarm as it is, in the settings in force: only
// the record is missing, and whatever the log held before stays.
TEST(Alarm, AFailedRecordStillRaisesTheAlarm) {
    const struct { const char* name; bool unwritable; std::optional<std::size_t> disk; } cases[] = {
        {"log.alm cannot be opened", true, std::nullopt},
        {"the disk is full", false, 10},
    };
    for (const auto& c : cases) {
        Machine m;
        m.withSettings(test::settingsWith({{1, "mine"}, {16, "STORED TERMINATE"}}));
        m.files.files["log.alm"] = "old\r\n";
        if (c.unwritable) m.files.unwritable.insert("log.alm");
        m.files.diskSpace = c.disk;
        raiseDefaultAlarm(m, 5);
        std::vector<std::string> want = AlarmScreen;
        want[9] = "                   ║           STORED TERMINATE            ║";
        test::expectScreen(m.console, want);
        EXPECT_EQ(m.console.at(1, 1).fg, 30) << c.name;
        ASSERT_GE(m.sound.played.size(), 6u) << c.name;
        for (const auto& played : m.sound.played) EXPECT_EQ(played.tune, AlarmTune) << c.name;
        EXPECT_EQ(m.file("log.alm"), "old\r\n") << c.name;
        EXPECT_FALSE(m.files.isOpen()) << c.name;
        EXPECT_TRUE(m.terminalLock.locked) << c.name;
    }
}

TEST(Alarm, TerminateStringWidths) {
    const struct { std::size_t len; int col; } cases[] = {{0, 40}, {38, 21}, {39, 20}, {41, 20}, {78, 1}};
    for (const auto& c : cases) {
        MemoryPlatform mp;
        Program p(mp.platform);
        restoreDefaults(p.settings);
        p.settings[slot::firstTerminateString] = std::string(c.len, 'T');
        paintTerminateMessage(p);
        const std::string row = mp.console.rowText(10);
        if (c.len == 0) {
            EXPECT_EQ(row.find('T'), std::string::npos);
        } else {
            EXPECT_EQ(static_cast<int>(row.find('T')) + 1, c.col) << c.len;
            EXPECT_EQ(row.rfind('T') - row.find('T') + 1, c.len);
        }
    }
}

} // namespace
} // namespace quorl
