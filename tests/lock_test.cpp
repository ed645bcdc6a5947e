// Lock mode on the in-memory platform: the lock screen whole, the key rules of the lock loop in
// its three modes, the countdown and the moving prompt on the virtual clock, the unlock record
// and every fallback to the default lock screen.
#include <gtest/gtest.h>

#include "golden_screens.h"
#include "harness.h"
#include "screens/lock/lock_loop.h"
#include "platform/error.h"
#include "platform/key.h"
#include "core/settings_shown.h"

namespace quorl {
namespace {

using test::Machine;
using test::settingsWith;

const std::vector<std::string> DefaultLockScreen = {
        "╔═══════════════════════════════╦═════════════╦═══════════════════════════════╗",
        "║                               ║ Quorl Ver-5 ║                 ╔══════════╗  ║",
        "║                               ╚═════════════╝                 ║20-12-2026║  ║",
        "║                                                               ╚══════════╝  ║",
        "║                  ╔═══════════════════════════════════════╗                  ║",
        "║                  ║   Unlock: press q and then press w    ║                  ║",
        "║                  ║                                       ║                  ║",
        "║                  ║   MATERIAL STORED IN THIS COMPUTER    ║                  ║",
        "║                  ║                                       ║                  ║",
        "║                  ║     IS IN COMMERCIAL CONFIDENCE       ║                  ║",
        "║                  ║                                       ║                  ║",
        "║                  ║         DO NOT TRY TO ACCESS          ║                  ║",
        "║                  ║                                       ║                  ║",
        "║                  ║   WITHOUT THE CORRECT SECURITY CODE   ║                  ║",
        "║                  ║                                       ║                  ║",
        "║                  ╚═══════════════════════════════════════╝                  ║",
        "║                  ╔═══════════════════════════════════════╗                  ║",
        "║                  ║               Timer Off               ║                  ║",
        "║                  ╚═══════════════════════════════════════╝                  ║",
        "║                                                                             ║",
        "║                                                                             ║",
        "║                                                                             ║",
        "╚═════════════════════════════════════════════════════════════════════════════╝",
        "",
        "",
};

bool showsDefaultLockScreen(const Console& con) {
    return test::screenRows(con) == test::padRows(DefaultLockScreen) &&
           con.at(6, 24).fg == 1 && con.at(6, 24).bg == 7;
}

TEST(LockScreen, DefaultScreenWhole) {
    Machine m;  // no quorl.dat
    m.run(60);
    test::expectScreen(m.console, DefaultLockScreen);
    test::expectColours(m.console, 1, 7);
    EXPECT_EQ(m.console.border(), 7);
    EXPECT_TRUE(m.terminalLock.locked);
    EXPECT_GT(m.random.seededWith, 0);
}

TEST(LockScreen, StoredTextsAndColours) {
    Machine m;
    m.withSettings(settingsWith({{1, "HELLO"}, {2, std::string(78, 'x')}, {3, ""},
                                 {11, "\" 45\""}, {15, "On"}, {19, "17"}, {20, "12"}}));
    m.keyboard.type("q", 0);  // stops the countdown from running out
    m.run();
    EXPECT_EQ(m.console.rowText(6).substr(37, 5), "HELLO");  // (80 - 5) / 2 = 37.5 -> 38
    EXPECT_EQ(m.console.rowText(7).substr(0, 78), std::string(78, 'x'));
    EXPECT_EQ(m.console.rowText(8), "\xBA" + std::string(18, ' ') + "\xBA" +
                                        std::string(39, ' ') + "\xBA" + std::string(18, ' ') +
                                        "\xBA ");
    EXPECT_EQ(m.console.rowText(18).substr(29, 20), "You have  45 seconds");
    test::expectColours(m.console, 17, 4);  // blue blinking on red
    EXPECT_EQ(m.console.border(), 4);
}

TEST(LockScreen, FailuresFallBackToTheDefaults) {
    const struct { const char* name; std::vector<std::string> records; } cases[] = {
        {"21 records", [] { auto r = settingsWith({}); r.push_back("extra"); return r; }()},
        {"25 records", [] { auto r = settingsWith({}); r.resize(25, "extra"); return r; }()},
        {"a line of a million characters", {std::string(1 << 20, 'm')}},
        {"8 MB of blanks", {std::string(8 << 20, ' ')}},
        {"79-character message line", settingsWith({{4, std::string(79, 'm')}})},
        {"foreground 32", settingsWith({{19, "32"}})},
        {"background 16", settingsWith({{20, "16"}})},
        {"background -1", settingsWith({{20, "-1"}})},
        {"timer text of 79 characters", settingsWith({{15, "on"}, {11, std::string(62, '9')}})},
        {"second key code 40 with code number 53", settingsWith({{13, "40"}})},
        {"first key code not a number", settingsWith({{12, "abc"}})},
        {"code number 200", settingsWith({{14, "200"}})},
        {"second terminate string of 79", settingsWith({{17, std::string(79, 't')}})},
        {"last line without its end", {"only line"}},
    };
    for (const auto& c : cases) {
        Machine m;
        m.withSettings(c.records);
        if (std::string(c.name) == "last line without its end")
            m.files.files["quorl.dat"].resize(9);
        m.run(60);
        EXPECT_TRUE(showsDefaultLockScreen(m.console)) << c.name;
        EXPECT_FALSE(m.files.isOpen()) << c.name;
    }
}

TEST(LockScreen, TwelveRecordsGiveBlackOnBlackAndFrozenCountdown) {
    Machine m;
    std::vector<std::string> r = settingsWith({});
    r.resize(12);
    m.withSettings(r);
    m.run(600);
    test::expectColours(m.console, 0, 0);
    EXPECT_EQ(m.console.rowText(18).substr(35, 9), "Timer Off");
    EXPECT_TRUE(m.file("log.alm").empty());  // frozen: no time limit
}

TEST(LockScreen, TwentyOneRecordsThenUnlockStillWritesTheLog) {
    Machine m;
    auto r = settingsWith({});
    r.push_back("extra");
    m.withSettings(r);
    m.keyboard.typeText("qw");
    m.run();
    EXPECT_EQ(m.file("log"), "System On  20-12-2026 14:03:07\r\n");
    EXPECT_EQ(m.console.rowText(24).substr(0, 26), "Press any key to continue ");
}

struct KeyCase {
    const char* mode;  // "on", "off"
    const char* typed; // R = q, S = w, W = a wrong key above blank
    bool unlocked;
    int count;
};

std::string keysFor(const char* typed) {
    std::string keys;
    for (const char* p = typed; *p; ++p) keys += *p == 'R' ? 'q' : *p == 'S' ? 'w' : 'x';
    return keys;
}

TEST(LockLoop, WorkedKeySequences) {
    const KeyCase cases[] = {
        {"on", "RS", true, 1},    {"on", "RWS", true, 2},  {"on", "WRS", true, 2},
        {"on", "RWW", false, 3},  {"on", "WWR", false, 3}, {"on", "WWW", false, 3},
        {"off", "RS", true, 0},   {"off", "WS", true, 1},  {"off", "RWWS", true, 2},
        {"off", "RWWW", false, 3}, {"off", "WWW", false, 3},
        {"frozen", "WRS", true, 2}, {"frozen", "WWW", false, 3},
    };
    for (const KeyCase& c : cases) {
        Machine m;
        m.withSettings(settingsWith({{15, c.mode}, {11, "30"}}));
        // One key a second, typed during the first seconds.
        const std::string keys = keysFor(c.typed);
        for (std::size_t i = 0; i < keys.size(); ++i) m.keyboard.type(Key(1, keys[i]), 0.5 + i);
        m.run(100);
        EXPECT_EQ(!m.file("log").empty(), c.unlocked) << c.mode << " " << c.typed;
        EXPECT_EQ(!m.file("log.alm").empty(), !c.unlocked) << c.mode << " " << c.typed;
        EXPECT_EQ(m.keyboard.pending(), 0u) << c.mode << " " << c.typed;
    }
}

// Runs the lock loop alone on the default settings and gives the wrong-key count it ended with.
int wrongCountAfter(const char* mode, const std::vector<Key>& keys, Step* outcome) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    p.settings[slot::timerSwitch] = mode;
    for (const Key& k : keys) mp.keyboard.type(k);
    mp.clock.limit = 1000;
    try {
        *outcome = runStep(p, Step::LockLoop);
    } catch (const SimulationEnd&) {
        *outcome = Step::LockLoop;
    }
    return p.lock.wrongKeyCount;
}

TEST(LockLoop, CountsExactlyAsTheRulesSay) {
    const struct { const char* mode; std::vector<Key> keys; Step outcome; int count; } cases[] = {
        {"on", {"q", "w"}, Step::Unlocked, 1},
        {"off", {"q", "w"}, Step::Unlocked, 0},
        {"off", {"x", "w"}, Step::Unlocked, 1},
        {"off", {" ", "w"}, Step::Unlocked, 1},          // the blank counts in idle mode
        {"on", {" ", "q", "w"}, Step::Unlocked, 1},      // and is ignored in countdown mode
        {"on", {"q", " ", "w"}, Step::Unlocked, 2},      // but not as a second key
        {"off", {"q", "\r", "\x1b", "\b", "\t", "\x03", extendedKey(59), extendedKey(72), "w"},
         Step::Unlocked, 0},
        {"on", {"\r", "\x1b", extendedKey(59), "\x1a", "q", "w"}, Step::Unlocked, 1},
        {"off", {"Q", "w"}, Step::Unlocked, 1},          // a capital is not the small letter
        {"on", {"x", "x", "q"}, Step::Alarm, 3},
        {"off", {"q", "x", "x", "x"}, Step::Alarm, 3},
        {"off", {"x", "x", "x"}, Step::Alarm, 3},
    };
    for (const auto& c : cases) {
        Step outcome;
        EXPECT_EQ(wrongCountAfter(c.mode, c.keys, &outcome), c.count) << c.mode;
        EXPECT_EQ(outcome, c.outcome) << c.mode << " " << c.count;
    }
}

TEST(LockLoop, CountdownRunsOutAtThirtySecondsOnThePassGrid) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    p.settings[slot::timerSwitch] = "ON";
    EXPECT_EQ(runStep(p, Step::LockLoop), Step::Alarm);
    EXPECT_EQ(p.lock.passCount, 690);
    EXPECT_NEAR(mp.clock.monotonic(), 30.0, 1e-9);
    EXPECT_LT(mp.keyboard.polls, 5);  // no pass woke for nothing
}

TEST(LockLoop, CountdownEdges) {
    const struct { const char* seconds; double alarmAt; } cases[] = {
        {"0", 0}, {"-5", 0}, {"abc", 0}, {"1", 1}, {"0.5", 12.0 / 23}, {"2.01", 47.0 / 23},
    };
    for (const auto& c : cases) {
        MemoryPlatform mp;
        Program p(mp.platform);
        restoreDefaults(p.settings);
        p.settings[slot::timerSwitch] = "on";
        p.settings[slot::timerSeconds] = c.seconds;
        mp.keyboard.type("x", c.alarmAt + 0.5);  // too late to matter
        EXPECT_EQ(runStep(p, Step::LockLoop), Step::Alarm) << c.seconds;
        EXPECT_NEAR(mp.clock.monotonic(), c.alarmAt, 1e-9) << c.seconds;
        EXPECT_EQ(mp.keyboard.pending(), 1u) << c.seconds;
    }
}

TEST(LockLoop, FrozenCountdownWaitsForEverButNotForZero) {
    Step outcome;
    EXPECT_EQ(wrongCountAfter("maybe", {}, &outcome), 0);
    EXPECT_EQ(outcome, Step::LockLoop);  // still waiting when the simulation ended
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    p.settings[slot::timerSwitch] = "";
    p.settings[slot::timerSeconds] = "0";
    EXPECT_EQ(runStep(p, Step::LockLoop), Step::Alarm);
    EXPECT_EQ(mp.keyboard.polls, 0);
}

// Without a time limit the owner may come back long after the timer's seconds: the frozen
// countdown never counts its passes, so the right keys still unlock and the wrong ones still
// count one each.
TEST(LockLoop, FrozenCountdownTakesKeysLongAfterTheTimerSeconds) {
    const struct { std::vector<Key> keys; Step outcome; int count; } cases[] = {
        {{"q", "w"}, Step::Unlocked, 1},
        {{"x", "q", "w"}, Step::Unlocked, 2},
        {{"x", "x", "x"}, Step::Alarm, 3},
    };
    for (const auto& c : cases) {
        MemoryPlatform mp;
        Program p(mp.platform);
        restoreDefaults(p.settings);
        p.settings[slot::timerSwitch] = "maybe";
        p.settings[slot::timerSeconds] = "30";
        for (std::size_t i = 0; i < c.keys.size(); ++i) mp.keyboard.type(c.keys[i], 100.0 + i);
        mp.clock.limit = 1000;
        EXPECT_EQ(runStep(p, Step::LockLoop), c.outcome) << c.count;
        EXPECT_EQ(p.lock.wrongKeyCount, c.count);
        EXPECT_EQ(p.lock.passCount, 0);
    }
}

TEST(LockLoop, TypedAheadKeysTakeOnePassEach) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    p.settings[slot::timerSwitch] = "on";
    mp.keyboard.typeText("xxq", 10.0);
    mp.keyboard.type("w", 10.0);
    EXPECT_EQ(runStep(p, Step::LockLoop), Step::Alarm);
    EXPECT_EQ(p.lock.passCount, 10 * 23 + 3);
    EXPECT_NEAR(mp.clock.monotonic(), 10.0 + 2.0 / 23, 1e-9);
}

// A key code that gives no character makes the file damaged: the defaults before any key, and
// the defaults' keys unlock.
TEST(LockLoop, ABadKeyCodeGivesTheDefaultsBeforeAnyKey) {
    const auto records = settingsWith({{14, "200"}, {1, "stored"}});
    Machine first;
    first.withSettings(records);
    first.run(0.5);  // no key yet
    EXPECT_TRUE(showsDefaultLockScreen(first.console));
    Machine m;
    m.withSettings(records);
    m.keyboard.typeText("qw", 1);
    m.run();
    EXPECT_EQ(m.file("log"), "System On  20-12-2026 14:03:08\r\n");
    EXPECT_TRUE(m.file("log.alm").empty());
}

TEST(LockLoop, ABrokenSecondKeyCodeShowsOnlyAtTheSecondKey) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    p.settings[slot::secondKeyCode] = "20";
    mp.keyboard.typeText("q");
    EXPECT_THROW(runStep(p, Step::LockLoop), SimulationEnd);  // waits for a second key
    mp.keyboard.typeText("qw");
    EXPECT_THROW(runStep(p, Step::LockLoop), ProgramError);
}

TEST(LockLoop, EmptyKeyCodesMatchNothing) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    p.settings[12] = p.settings[13] = p.settings[14] = "";
    mp.keyboard.typeText("qw\x01x");
    EXPECT_EQ(runStep(p, Step::LockLoop), Step::Alarm);
}

TEST(MovingPrompt, StartsAfter120SecondsStaysInBoundsAndSounds) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    mp.clock.limit = 120 + 400;
    mp.random.values = {0.01f, 0.99f, 0.30f, 0.02f, 0.99f, 0.10f};  // rejected draws first
    try {
        runStep(p, Step::LockLoop);
    } catch (const SimulationEnd&) {
    }
    // Tones after 100 moves, then every 101.
    std::vector<double> tones;
    for (const auto& s : mp.sound.played) {
        EXPECT_EQ(s.tune, "l12b");
        tones.push_back(s.at);
    }
    ASSERT_GE(tones.size(), 3u);
    const double step = 1.0, tone = 240.0 / 120 / 12;
    EXPECT_NEAR(tones[0], 120 + 100 * step, 1e-6);
    EXPECT_NEAR(tones[1], tones[0] + tone + 101 * step, 1e-6);
    EXPECT_NEAR(tones[2], tones[1] + tone + 101 * step, 1e-6);
}

TEST(MovingPrompt, BoxAndTextAtTheDrawnPlace) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    p.lock.promptMoveCount = 1;
    // X = 99 * 0.3 = 29.7, Y = 99 * 0.1 = 9.9 (0.01 and 0.99 are rejected first).
    mp.random.values = {0.01f, 0.3f, 0.99f, 0.1f};
    applyConfiguredColours(p.settings, mp.console);
    movePromptForASecond(p);
    // Left edge at round(28.7) = 29, top at round(8.9) = 9, text at (10, 30).
    EXPECT_EQ(test::rowUtf8(mp.console, 10),
              std::string(28, ' ') + "║Enter Security Code║" + std::string(31, ' '));
    EXPECT_EQ(mp.console.at(9, 29).ch, 201);
    EXPECT_EQ(mp.console.at(9, 49).ch, 187);
    EXPECT_EQ(mp.console.at(11, 49).ch, 188);
    EXPECT_EQ(mp.console.rowText(12), std::string(80, ' '));
    EXPECT_EQ(mp.clock.monotonic(), 1.0);
    test::expectColours(mp.console, 1, 7);
}

TEST(MovingPrompt, BoundsOverManySteps) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    // The text starts at a column in 2..60 and a row in 2..21, its box one cell up and left:
    // inside the lock screen's frame. Over many moves every edge of that range is reached.
    int lowRow = 99, highRow = 0, lowCol = 99, highCol = 0;
    for (int i = 0; i < 2000; ++i) {
        movePromptForASecond(p);
        int found = 0;
        for (int r = 1; r <= 25; ++r) {
            const std::size_t at = mp.console.rowText(r).find("Enter Security Code");
            if (at == std::string::npos) continue;
            ++found;
            const int c = static_cast<int>(at) + 1;
            ASSERT_GE(r, 2);
            ASSERT_LE(r, 21);
            ASSERT_GE(c, 2);
            ASSERT_LE(c, 60);
            ASSERT_EQ(mp.console.at(r - 1, c - 1).ch, 201) << r << "," << c;
            ASSERT_EQ(mp.console.at(r + 1, c + 19).ch, 188) << r << "," << c;
            lowRow = std::min(lowRow, r), highRow = std::max(highRow, r);
            lowCol = std::min(lowCol, c), highCol = std::max(highCol, c);
        }
        ASSERT_EQ(found, 1);
    }
    EXPECT_EQ(lowRow, 2);
    EXPECT_EQ(highRow, 21);
    EXPECT_EQ(lowCol, 2);
    EXPECT_EQ(highCol, 60);
}

// The screen and the tones of an idle lock that got its first key at 125.5 s and no second
// key, when the simulation ends at `limit`.
struct IdleAfterFirstKey {
    std::vector<std::string> screen;
    std::size_t tones;
};
IdleAfterFirstKey idleAfterFirstKey(const Key& first, double limit) {
    MemoryPlatform mp;
    Program p(mp.platform);
    restoreDefaults(p.settings);
    mp.keyboard.type(first, 125.5);
    mp.clock.limit = limit;
    try {
        runStep(p, Step::LockLoop);
    } catch (const SimulationEnd&) {
    }
    return {test::screenRows(mp.console), mp.sound.played.size()};
}

// The first key freezes the box where it stood and silences the prompt's tone, which would
// otherwise sound at its 101st move: the screen long after the key is the one right after it.
TEST(MovingPrompt, AFirstKeyFreezesTheBoxAndSilencesTheTone) {
    for (const char* first : {"q", "x"}) {
        const IdleAfterFirstKey soon = idleAfterFirstKey(first, 127);
        const IdleAfterFirstKey late = idleAfterFirstKey(first, 120 + 400);
        EXPECT_EQ(late.screen, soon.screen) << first;
        EXPECT_EQ(late.tones, 0u) << first;
        int boxes = 0;
        for (const std::string& row : late.screen)
            boxes += row.find("Enter Security Code") != std::string::npos;
        EXPECT_EQ(boxes, 1) << first;
    }
}

TEST(MovingPrompt, AFirstKeyStopsItAndTheBoxStays) {
    Machine m;
    m.keyboard.type("q", 125.5);
    m.keyboard.type("w", 200);
    m.run(150);
    bool box = false;
    for (int r = 1; r <= 25; ++r) box |= m.console.rowText(r).find("Enter Security Code") != std::string::npos;
    EXPECT_TRUE(box);
    EXPECT_TRUE(m.file("log").empty());
}

TEST(UnlockedScreen, RecordPanelAndAnswer) {
    const struct { Key answer; bool editor; } cases[] = {
        {"y", true}, {"Y", true}, {"n", false}, {"\r", false}, {"\x1b", false}, {" ", false},
        {extendedKey(59), false},
    };
    for (const auto& c : cases) {
        Machine m;
        m.files.files["log"] = "System On  01-01-2000 00:00:00\r\n";
        m.keyboard.typeText("qw");
        m.keyboard.type(c.answer, 5);
        m.run();
        EXPECT_EQ(m.file("log"), "System On  01-01-2000 00:00:00\r\n"
                                 "System On  20-12-2026 14:03:07\r\n");
        EXPECT_FALSE(m.terminalLock.locked);
        if (c.editor) {
            // The menu is up and waiting for its answer.
            EXPECT_FALSE(m.ended);
            EXPECT_EQ(m.console.rowText(22).substr(0, 38), "    Enter a number and Press Return ? ")
                << c.answer;
        } else {
            EXPECT_TRUE(m.ended);
            test::expectScreen(m.console, {});
        }
    }
}

// The credits, then the line that waits for a key.
const std::vector<std::string> UnlockedScreen = [] {
    std::vector<std::string> rows = test::CreditsScreen;
    rows.insert(rows.end(), {"", "Press any key to continue"});
    return rows;
}();

TEST(UnlockedScreen, Whole) {
    Machine m;
    m.keyboard.typeText("qw");
    m.run();
    test::expectScreen(m.console, UnlockedScreen);
    test::expectColours(m.console, 1, 7);
    EXPECT_EQ(m.file("log").size(), 32u);
}

// The owner's own keys unlock also when log cannot take the record, and the run ends with a line
// that says so; the settings stay his.
TEST(UnlockedScreen, AFailedRecordStillUnlocksAndIsReported) {
    const struct { const char* name; bool unwritable; std::optional<std::size_t> disk; const char* why; } cases[] = {
        {"log cannot be opened", true, std::nullopt, "cannot append to log"},
        {"the disk is full", false, 10, "disk full"},
    };
    for (const auto& c : cases) {
        Machine m;
        m.withSettings(settingsWith({{1, "mine"}, {12, "150"}, {13, "151"}}));  // a then b
        m.files.files["log"] = "old\r\n";
        if (c.unwritable) m.files.unwritable.insert("log");
        m.files.diskSpace = c.disk;
        m.keyboard.typeText("ab");
        m.keyboard.type("n", 1);
        m.run(60);
        test::expectScreen(m.console, {});  // cleared on the way out, after the unlocked screen
        ASSERT_TRUE(m.ended) << c.name;
        EXPECT_EQ(m.end.status, 0);
        const std::vector<std::string> notes = {"the unlock could not be recorded: " +
                                                std::string(c.why)};
        EXPECT_EQ(m.end.notes, notes);
        EXPECT_EQ(m.file("log"), "old\r\n") << c.name;
        EXPECT_FALSE(m.terminalLock.locked) << c.name;
    }
    Machine m;  // the unlocked screen itself is shown as ever
    m.files.unwritable.insert("log");
    m.keyboard.typeText("qw");
    m.run(60);
    test::expectScreen(m.console, UnlockedScreen);
    Machine ok;  // a recorded unlock has nothing to say
    ok.withSettings(settingsWith({}));
    ok.keyboard.typeText("qwn");
    ok.run(60);
    ASSERT_TRUE(ok.ended);
    EXPECT_EQ(ok.end.notes, std::vector<std::string>());
}

// Failures after the unlock, in the editor: the fallback locks again before its lock screen
// reads a key, so the signals the lock ignores are ignored once more.
TEST(Fallback, LocksAgainAfterAFailureOnceUnlocked) {
    const struct { const char* name; std::string keys; bool unwritable; } cases[] = {
        {"empty First Letter answer", "qwy12\r\r", false},
        {"failed save", "qwy1\rNEW LINE\r17\rny", true},
        {"background 20", "qwy16\r20\r", false},
    };
    for (const auto& c : cases) {
        Machine m;
        if (c.unwritable) m.files.unwritable.insert("quorl.dat");
        m.keyboard.typeText(c.keys);
        m.run(60);
        EXPECT_TRUE(showsDefaultLockScreen(m.console)) << c.name;
        EXPECT_TRUE(m.terminalLock.locked) << c.name;
        // Unlocked once on the way: the lock was really given up and taken back.
        const std::vector<bool> wanted = {true, true, false, true};
        EXPECT_EQ(m.terminalLock.changes, wanted) << c.name;
    }
}

// Every way to the lock screen locks before the lock loop reads its first key there: the start,
// the fallbacks to the defaults, and the resumes in the settings in force after a failure.
TEST(Fallback, EveryWayToTheLockScreenLocksBeforeItsFirstKey) {
    const struct { const char* name; std::string keys; bool unwritable, ownSettings; } ways[] = {
        {"start without quorl.dat", "x", false, false},
        {"start with the owner's settings", "x", false, true},
        {"empty First Letter answer", "qwy12\r\r", false, false},
        {"failed save", "qwy1\rNEW LINE\r17\rny", true, false},
        {"background 20", "qwy16\r20\r", false, false},
        {"failure on the unlocked screen", "ab!", false, true},
        {"failure in the lock loop", "x!", false, true},
    };
    for (const auto& w : ways) {
        Machine m;
        if (w.ownSettings) m.withSettings(settingsWith({{12, "150"}, {13, "151"}}));
        if (w.unwritable) m.files.unwritable.insert("quorl.dat");
        m.keyboard.failing["!"] = std::make_exception_ptr(std::bad_alloc());
        int unlockedPolls = 0;  // polls while the lock screen is shown and the lock is off
        bool lastPollOnLockScreen = false;
        m.keyboard.onPoll = [&] {
            lastPollOnLockScreen = m.console.rowText(2).substr(34, 11) == "Quorl Ver-5";
            if (lastPollOnLockScreen && !m.terminalLock.locked) ++unlockedPolls;
        };
        double at = 1;
        for (char k : w.keys) m.keyboard.type(Key(1, k), at++);
        m.keyboard.type(Key(1, 'x'), at);  // one more key for the lock screen reached last
        m.run(at + 5);
        EXPECT_TRUE(lastPollOnLockScreen) << w.name;  // the last key went to the lock screen
        EXPECT_EQ(unlockedPolls, 0) << w.name;
        EXPECT_TRUE(m.terminalLock.locked) << w.name;
    }
}

// The wrong-key count starts afresh on the lock screen a fallback brings: after the editor's
// failure, two wrong keys there still leave the unlock open, however many came before.
TEST(Fallback, WrongKeysCountAfreshAfterAFallback) {
    Machine m;
    m.keyboard.typeText("xw", 1);             // a wrong first key, then the second: count 1
    m.keyboard.typeText("y12\r\r", 2);        // an empty First Letter answer: fallback
    m.keyboard.typeText("xxw", 3);            // defaults: two wrong keys, then the second key
    m.run(60);
    EXPECT_EQ(m.file("log").size(), 2 * 32u);
    EXPECT_TRUE(m.file("log.alm").empty());
}

// A failure while locked gives no tries back: the wrong keys typed before it still count on the
// lock screen it brings back, so the third wrong key raises the alarm.
TEST(LockedFailures, WrongKeysStillCountAfterwards) {
    Machine m;
    m.withSettings(settingsWith({{1, "mine"}}));
    m.keyboard.failing["!"] = std::make_exception_ptr(ProgramError("refused"));
    m.keyboard.typeText("xx", 1);  // idle mode: the wrong first key, a wrong second key: count 2
    m.keyboard.type("!", 2);       // the second-key wait fails
    m.keyboard.type("x", 3);       // the third wrong key
    m.run(10);
    EXPECT_EQ(m.file("log.alm").size(), 37u);
    EXPECT_EQ(m.console.rowText(10).substr(33, 13), "ACCESS DENIED");
}

TEST(Fallback, SeveralInOneRun) {
    Machine m;
    m.withSettings(settingsWith({{14, "200"}}));
    m.keyboard.type("a", 1);  // bad key code: fallback 1
    for (double at : {2.0, 3.0}) {  // an empty key answer in the editor: fallbacks 2 and 3
        m.keyboard.typeText("qwy", at);
        m.keyboard.typeText("12\r", at + 0.2);
        m.keyboard.typeText("\r", at + 0.4);
    }
    m.run(60);
    EXPECT_TRUE(showsDefaultLockScreen(m.console));
    EXPECT_EQ(m.files.opens, 3);  // quorl.dat once, then log at each unlock
    EXPECT_EQ(m.file("log").size(), 2 * 32u);
    EXPECT_EQ(m.file("quorl.dat").substr(0, 32), "Unlock: press q and then press w");
}

// A failure while locked, the program-wide error as much as any other (memory running out, a
// library failing), keeps the machine locked in the owner's settings: the lock screen again,
// never the defaults, never the end of the run; the alarm goes on. So does an unexpected
// failure on the unlocked screen. In the editor, where the settings may be half changed, it
// falls back as every editor failure does.
TEST(UnexpectedFailures, LockAgainWithTheSettingsInForce) {
    enum class Shows { OwnLock, DefaultLock, Alarm };
    const struct {
        const char* name;
        const char* keys;   // typed a second apart; "!" is the key whose poll fails
        int failingTune;    // -1: no tune fails
        Shows shows;
        Shows showsAfterProgramError;
    } places[] = {
        {"lock loop", "x!", -1, Shows::OwnLock, Shows::OwnLock},
        {"second-key wait", "a!", -1, Shows::OwnLock, Shows::OwnLock},
        {"unlocked screen", "ab!", -1, Shows::OwnLock, Shows::DefaultLock},
        {"settings menu", "aby!", -1, Shows::DefaultLock, Shows::DefaultLock},
        {"alarm", "xxx", 2, Shows::Alarm, Shows::Alarm},
    };
    const std::pair<const char*, std::exception_ptr> failures[] = {
        {"bad_alloc", std::make_exception_ptr(std::bad_alloc())},
        {"runtime_error", std::make_exception_ptr(std::runtime_error("library failed"))},
        {"ProgramError", std::make_exception_ptr(ProgramError("refused"))},
    };
    for (const auto& place : places)
        for (const auto& [what, failure] : failures) {
            const std::string name = std::string(place.name) + ", " + what;
            Machine m;
            m.withSettings(settingsWith({{1, "mine"}, {12, "150"}, {13, "151"}, {19, "4"}}));
            m.keyboard.failing["!"] = failure;
            if (place.failingTune >= 0)
                m.sound.failing[static_cast<std::size_t>(place.failingTune)] = failure;
            double at = 1;
            for (const char* k = place.keys; *k; ++k, ++at) m.keyboard.type(Key(1, *k), at);
            m.run(at + 5);
            EXPECT_FALSE(m.ended) << name;
            EXPECT_TRUE(m.terminalLock.locked) << name;
            EXPECT_FALSE(m.files.isOpen()) << name;
            const bool programWide = std::string(what) == "ProgramError";
            switch (programWide ? place.showsAfterProgramError : place.shows) {
            case Shows::OwnLock:
                EXPECT_EQ(m.console.rowText(6).substr(37, 4), "mine") << name;
                EXPECT_EQ(m.console.at(6, 38).fg, 4) << name;
                EXPECT_EQ(m.console.rowText(2).substr(34, 11), "Quorl Ver-5") << name;
                break;
            case Shows::DefaultLock:
                EXPECT_TRUE(showsDefaultLockScreen(m.console)) << name;
                break;
            case Shows::Alarm:
                EXPECT_EQ(m.console.rowText(1).substr(0, 9), "SAFETY ON") << name;
                EXPECT_EQ(m.console.rowText(10).substr(33, 13), "ACCESS DENIED") << name;
                EXPECT_GE(m.sound.played.size(), 6u) << name;  // the tune goes on
                EXPECT_EQ(m.file("log.alm").size(), 37u) << name;  // recorded once
                break;
            }
        }
}

TEST(UnexpectedFailures, TheOwnersKeysStillUnlockAfterwards) {
    Machine m;
    m.withSettings(settingsWith({{1, "mine"}, {12, "150"}, {13, "151"}}));
    m.keyboard.failing["!"] = std::make_exception_ptr(std::bad_alloc());
    m.keyboard.typeText("x!", 1);
    m.keyboard.typeText("ab", 2);
    m.keyboard.type("n", 3);
    m.run(60);
    EXPECT_TRUE(m.ended);
    EXPECT_EQ(m.file("log").size(), 32u);
}

// A failure that comes again at every try (the countdown's showing of the lock screen, the
// alarm's) never turns into a busy loop: one try a second, the owner's screen or the alarm
// kept, the machine locked. A busy loop would make a thousand tries in no virtual time.
TEST(LockedFailures, AFailureAtEveryTryIsTriedOnceASecond) {
    const struct { const char* name; const char* keys; int row; const char* shown; } cases[] = {
        {"lock loop", "", 6, "mine"},
        {"alarm", "xxx", 10, "ACCESS DENIED"},
    };
    for (const auto& c : cases) {
        Machine m;
        m.withSettings(settingsWith({{1, "mine"}, {15, "on"}, {11, "600"}}));
        m.keyboard.typeText(c.keys, 1);
        int tries = 0;
        m.terminalLock.onPresent = [&] {
            if (m.console.rowText(c.row).find(c.shown) == std::string::npos) return;
            if (++tries > 1000) throw SimulationEnd{};
            throw ProgramError("refused");
        };
        m.run(10.5);
        // The first try again comes at once, as after a failure that does not come back.
        EXPECT_GE(tries, 10) << c.name;
        EXPECT_LE(tries, 12) << c.name;
        EXPECT_TRUE(m.terminalLock.locked) << c.name;
        EXPECT_NE(m.console.rowText(c.row).find(c.shown), std::string::npos) << c.name;
    }
}

// Every screen has its case; a value that names none locks without running anything.
TEST(ScreenDispatch, AValueOutsideTheScreensGivesTheLockScreen) {
    for (int value : {-1, static_cast<int>(Step::Ended) + 1, 1000}) {
        MemoryPlatform mp;
        Program p(mp.platform);
        restoreDefaults(p.settings);
        EXPECT_EQ(runStep(p, static_cast<Step>(value)), Step::LockedScreen) << value;
        EXPECT_EQ(mp.files.opens, 0);
        EXPECT_EQ(mp.keyboard.polls, 0);
        EXPECT_EQ(mp.console.rowText(1), std::string(80, ' '));
    }
}

// The countdown's grid as a table: the alarm's pass for the seconds read (single precision,
// rounded up), the moment of a pass, and the pass a moment falls in.
TEST(CountdownGrid, PassesAlarmAndMomentsAsATable) {
    struct Alarm {
        float seconds;
        double pass;
    } alarms[] = {{30, 690}, {1, 23}, {0.5f, 12}, {0.1f, 3}, {0, 0}, {-2, -46}, {2.2f, 51}};
    for (const auto& a : alarms) {
        const CountdownGrid grid(a.seconds, 100);
        EXPECT_EQ(grid.alarmPass(), a.pass) << a.seconds;
        EXPECT_EQ(grid.timeOf(a.pass), 100 + a.pass / 23) << a.seconds;
    }
    const CountdownGrid grid(30, 100);
    EXPECT_FALSE(grid.expiredAt(689));
    EXPECT_TRUE(grid.expiredAt(690));
    struct Moment {
        double at, pass;
    } moments[] = {
        {100, 0},
        {100 + 1.0 / 23, 1},         // on a pass's moment: that pass
        {100 + 1.0 / 23 + 1e-9, 1},  // a hair past it, as a clock rounds: still that pass
        {100 + 1.5 / 23, 2},         // between two: the next
        {100 + 690.0 / 23, 690},
        {99, -23},
    };
    for (const auto& m : moments) EXPECT_EQ(grid.passAt(m.at), m.pass) << m.at;
}

} // namespace
} // namespace quorl
