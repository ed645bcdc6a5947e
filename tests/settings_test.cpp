// The settings file: the record reader on byte fixtures, the load, the save and the defaults.
#include <gtest/gtest.h>

#include <bitset>
#include <random>

#include "harness.h"
#include "platform/error.h"
#include "screens/editor/line_input.h"
#include "settings/settings.h"
#include "core/settings_shown.h"
#include "text/text.h"

namespace quorl {
namespace {

// The records a load of these bytes gives, or nullopt when the load fails.
std::optional<std::vector<std::string>> load(const std::string& bytes) {
    MemoryFiles files;
    files.files["quorl.dat"] = bytes;
    SettingsTable table;
    try {
        loadSettings(table, files);
    } catch (const ProgramError&) {
        EXPECT_TRUE(files.isOpen());  // the fallback closes it
        return std::nullopt;
    }
    EXPECT_FALSE(files.isOpen());
    std::vector<std::string> out(table.slots.begin() + 1, table.slots.end());
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

using Records = std::vector<std::string>;

// The most of a settings file that is read: 64 KiB, the number the README gives.
constexpr std::size_t ReadBound = 65536;

// The records the reader gives for these bytes, up to the end of the file, or nullopt when it
// refuses them.
std::optional<Records> records(const std::string& bytes) {
    MemoryFiles files;
    files.files["f"] = bytes;
    files.openRead("f");
    std::size_t budget = MaxSettingsFileBytes;
    Records out;
    try {
        while (!files.atEnd()) out.push_back(files.readRecord(budget));
    } catch (const ProgramError&) {
        return std::nullopt;
    }
    return out;
}

SettingsTable defaults() {
    SettingsTable t;
    restoreDefaults(t);
    return t;
}

TEST(LoadSettings, RecordReaderCases) {
    const std::string l300(300, 'x'), l255(255, 'y');
    const struct { const char* name; std::string bytes; std::optional<Records> want; } cases[] = {
        {"crlf lines", "a\r\nb\r\n", Records{"a", "b"}},
        {"lf lines", "a\nb\n", Records{"a", "b"}},
        {"empty lines are records", "a\r\n\r\nc\r\n", Records{"a", "", "c"}},
        {"quoted keeps comma", "\"KEEP OUT, PLEASE\"\r\n", Records{"KEEP OUT, PLEASE"}},
        {"comma splits", "KEEP OUT, PLEASE\r\n", Records{"KEEP OUT", "PLEASE"}},
        {"leading blanks lost, trailing kept", "   ab  \r\n", Records{"ab  "}},
        {"tabs are not skipped", "\tab\r\n", Records{"\tab"}},
        {"300 characters", l300 + "\r\n", Records{std::string(255, 'x'), std::string(45, 'x')}},
        {"exactly 255 ends at its line end", l255 + "\r\nz\r\n", Records{l255, "z"}},
        {"exactly 255 ends at its comma", l255 + ",z\r\n", Records{l255, "z"}},
        {"exactly 255 at the end of the file", l255, Records{l255}},
        {"256 go on as the next record", l255 + "yz\r\n", Records{l255, "yz"}},
        {"quoted 255 ends at its quote", "\"" + l255 + "\"\r\nz\r\n", Records{l255, "z"}},
        {"quoted 256 go on unquoted", "\"" + l255 + "y\"\r\n", Records{l255, "y\""}},
        {"lf cr ends one line", "a\n\rb\r\n", Records{"a", "b"}},
        {"cr cr ends two", "a\r\rb\r\n", Records{"a", "", "b"}},
        {"eof mark ends the file", "a\r\n\x1a" "b\r\n", Records{"a"}},
        {"no line end at the end fails", "a\r\nb", std::nullopt},
        {"unclosed quote fails", "\"abc\r\n", std::nullopt},
        {"quoted then text on the line", "\"a\"b\r\n", Records{"a", "b"}},
        {"quoted then blanks", "\"a\"  \t\r\nb\r\n", Records{"a", "b"}},
        {"quoted keeps line ends", "\"a\r\nb\"\r\n", Records{"a\r\nb"}},
        {"empty file", "", Records{}},
        {"eof mark inside a record fails", "ab\x1a\r\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(records(c.bytes), c.want) << c.name;
}

TEST(LoadSettings, TwentyRecordsFitATwentyFirstFails) {
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += std::string("r") += std::to_string(i) += "\r\n";
    const auto loaded = load(twenty);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), 20u);
    EXPECT_EQ((*loaded)[19], "r20");
    EXPECT_EQ(load(twenty + "\r\n"), std::nullopt);  // a blank line after the twentieth
    EXPECT_EQ(load(twenty + "x\r\n"), std::nullopt);
}

// The load gives up as soon as the file cannot be valid, having read a bounded part of it, so a
// huge file costs no more than a small one.
TEST(LoadSettings, StopsAsSoonAsTheFileCannotBeValid) {
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += std::string("r") += std::to_string(i) += "\r\n";
    const std::string huge(8 << 20, ' ');
    const struct { const char* name; std::string bytes; std::size_t mostTaken; } cases[] = {
        {"25 records: the 21st is not read", twenty + "a\r\nb\r\nc\r\nd\r\ne\r\n", twenty.size()},
        {"a record far too long", std::string(1 << 20, 'x') + "\r\n", 20 * 255},
        {"blanks without end", huge, ReadBound},
        {"blanks before a record", huge + "a\r\n", ReadBound},
        {"line feeds without end", "a" + std::string(8 << 20, '\n'), ReadBound},
        {"blanks after a quoted record", "\"a\"" + huge + "\r\n", ReadBound},
    };
    for (const auto& c : cases) {
        MemoryFiles files;
        files.files["quorl.dat"] = c.bytes;
        SettingsTable table;
        EXPECT_THROW(loadSettings(table, files), ProgramError) << c.name;
        EXPECT_LE(files.bytesTaken, c.mostTaken) << c.name;
    }
}

// Up to the bound a file loads as it always did, however its records are padded.
TEST(LoadSettings, APaddedFileWithinTheBoundLoads) {
    std::string padded;
    for (int i = 1; i <= 20; ++i) padded += std::string(3000, ' ') + "\"r," + std::to_string(i) + "\"\r\n";
    ASSERT_LE(padded.size(), ReadBound);
    const auto loaded = load(padded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 20u);
    EXPECT_EQ((*loaded)[0], "r,1");
    EXPECT_EQ((*loaded)[19], "r,20");
    std::string exact = padded + std::string(ReadBound - padded.size(), '\n');
    EXPECT_EQ(load(exact), loaded);  // line feeds after the last line end are part of it
    EXPECT_EQ(load(exact + "\n"), std::nullopt);  // one byte too many
}

// No file is the first start: the defaults, as the fallback would give them, with nothing
// left open. A file that is there but cannot be read is a refusal.
TEST(LoadSettings, MissingFileGivesTheDefaultsUnreadableFails) {
    MemoryFiles files;
    SettingsTable table;
    for (int n = 1; n <= 20; ++n) table[n] = "changed";
    EXPECT_NO_THROW(loadSettings(table, files));
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(table[n], DefaultSettings[n]) << n;
    EXPECT_FALSE(files.isOpen());
    files.files["quorl.dat"] = "a\r\n";
    files.unreadable.insert("quorl.dat");
    EXPECT_THROW(loadSettings(table, files), ProgramError);
}

// Every value the lock screen, the lock loop or the alarm would refuse makes the file damaged
// when it is loaded; the values next to each limit load. Each case changes the defaults.
TEST(LoadSettings, ValuesTheLockWouldRefuseMakeTheFileDamaged) {
    const std::string s78(78, 's'), s79(79, 's');
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> changes;
        bool damaged;
    } cases[] = {
        {"defaults", {}, false},
        {"message line 1 of 78", {{1, s78}}, false},
        {"message line 1 of 79", {{1, s79}}, true},
        {"message line 10 of 79", {{10, s79}}, true},
        {"first terminate string of 78", {{16, s78}}, false},
        {"first terminate string of 79", {{16, s79}}, true},
        {"second terminate string of 79", {{17, s79}}, true},
        {"final terminate string of 255", {{18, std::string(255, 's')}}, true},
        {"timer text of 78 (61 digits), on", {{15, "on"}, {11, std::string(61, '9')}}, false},
        {"timer text of 79 (62 digits), on", {{15, "On"}, {11, std::string(62, '9')}}, true},
        {"255 timer characters, switch off", {{11, std::string(255, '9')}}, false},
        {"255 timer characters, other switch", {{15, "on "}, {11, std::string(255, 'x')}}, false},
        {"timer seconds not a number, on", {{15, "ON"}, {11, "abc"}}, false},
        {"foreground 31", {{19, "31"}}, false},
        {"foreground 32", {{19, "32"}}, true},
        {"foreground 31.5 rounds to 32", {{19, "31.5"}}, true},
        {"foreground -0.5 rounds to 0", {{19, "-0.5"}}, false},
        {"foreground -1", {{19, "-1"}}, true},
        {"foreground not a number is 0", {{19, "blue"}}, false},
        {"background 15", {{20, "15"}}, false},
        {"background 16", {{20, "16"}}, true},
        {"background 15.5 rounds to 16", {{20, "15.5"}}, true},
        {"background -1", {{20, "-1"}}, true},
        {"first key code 40 with 53: -13", {{12, "40"}}, true},
        {"second key code 40 with 53: -13", {{13, "40"}}, true},
        {"first key code not a number: -53", {{12, "abc"}}, true},
        {"second key code empty: -53", {{13, ""}}, true},
        {"first key code 308: 255", {{12, "308"}}, false},
        {"first key code 309: 256", {{12, "309"}}, true},
        {"second key code 308.5: 255.5 rounds to 256", {{13, "308.5"}}, true},
        {"second key code 307.5: 254.5 rounds to 254", {{13, "307.5"}}, false},
        {"first key code 52.5: -0.5 rounds to 0", {{12, "52.5"}}, false},
        {"first key code 52.4: -0.6 rounds to -1", {{12, "52.4"}}, true},
        {"first key code infinite", {{12, "1e39"}}, true},
        {"infinity less infinity", {{12, "1e39"}, {13, "1e39"}, {14, "1e39"}}, true},
        {"code number 200: both below 0", {{14, "200"}}, true},
        {"code number 170: the first -4, the second 2", {{14, "170"}}, true},
        {"code number not a number: 166 and 172", {{14, "abc"}}, false},
        {"keys and code number empty: 0", {{12, ""}, {13, ""}, {14, ""}}, false},
        {"leading blanks as the editor stores them", {{12, " 150"}, {13, " 151"}, {14, " 53"}},
         false},
    };
    for (const auto& c : cases) {
        SettingsTable table = defaults();
        for (const auto& [n, text] : c.changes) table[n] = text;
        EXPECT_EQ(!lockFault(table).empty(), c.damaged) << c.name;
        std::string file;
        for (int n = 1; n <= 20; ++n) file += savedText(n, table[n]) + "\r\n";
        EXPECT_EQ(load(file).has_value(), !c.damaged) << c.name;
    }
}

// Slots a short file leaves empty give colour 0 and key code 0: nothing the lock refuses.
TEST(LoadSettings, AShortFileIsNoLockFault) {
    SettingsTable table = defaults();
    for (int n = 13; n <= 20; ++n) table[n].clear();
    EXPECT_EQ(lockFault(table), "");
    EXPECT_EQ(load("a\r\n"), Records{"a"});
}

TEST(Defaults, AgreeWithOneAnother) {
    const SettingsTable t = defaults();
    EXPECT_EQ(t[1], "Unlock: press q and then press w");
    EXPECT_EQ(t[1].size(), 32u);
    EXPECT_EQ(std::stoi(t[12]) - std::stoi(t[14]), 'q');
    EXPECT_EQ(std::stoi(t[13]) - std::stoi(t[14]), 'w');
    EXPECT_EQ(t[15], "off");
    EXPECT_EQ(t[19], "1");
    EXPECT_EQ(t[20], "7");
    EXPECT_TRUE(t[0].empty());
}

// What a save and the next load give back for slot n: the same text, but for the blank before
// a key code or the code number (slots 12 to 14, numbers), which is written as it stands.
std::string loadedBack(int n, const std::string& saved) {
    const bool number = n >= slot::firstKeyCode && n <= slot::codeNumber;
    return number && !saved.empty() && saved[0] == ' ' ? saved.substr(1) : saved;
}

TEST(SaveSettings, WritesTwentyLinesAndLoadsBack) {
    MemoryFiles files;
    SettingsTable t = defaults();
    t[2] = "KEEP OUT, PLEASE";
    t[4] = "two\r\nlines";
    t[6] = "say \"hi\", ok";  // holds a quote: written as it stands
    t[8] = "  two blanks first";
    t[9] = " 150";  // a message line's blank is kept by quotes
    t[12] = " 150";  // the key codes and the code number as the editor stores them
    t[13] = " 151";
    t[14] = " 53";
    saveSettings(t, files);
    const std::string& bytes = files.files["quorl.dat"];
    EXPECT_EQ(bytes.substr(0, 34), "Unlock: press q and then press w\r\n");
    EXPECT_NE(bytes.find("\r\n\"KEEP OUT, PLEASE\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n\"two\r\nlines\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nsay \"hi\", ok\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n\"  two blanks first\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n\" 150\"\r\n\r\n30\r\n 150\r\n 151\r\n 53\r\noff\r\n"),
              std::string::npos);
    t[6] = "plain";
    saveSettings(t, files);
    SettingsTable back;
    loadSettings(back, files);
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(back[n], loadedBack(n, t[n])) << n;
    EXPECT_EQ(keyCharacterCode(back, slot::firstKeyCode), 'a');
    EXPECT_EQ(keyCharacterCode(back, slot::secondKeyCode), 'b');
}

// Files saved while the key codes were quoted load as they always did: the same keys as the
// unquoted records give, the blank kept inside the quotes.
TEST(LoadSettings, QuotedKeyCodesLoadAsUnquotedOnes) {
    std::string head;
    for (int n = 1; n <= 11; ++n) head += std::string(DefaultSettings[n]) + "\r\n";
    const std::string tail = "off\r\nACCESS DENIED\r\nIMPROPER USER\r\nCOMPUTER LOCK ON\r\n1\r\n7\r\n";
    for (const char* keys : {"\" 150\"\r\n\" 151\"\r\n\" 53\"\r\n", " 150\r\n 151\r\n 53\r\n"}) {
        MemoryFiles files;
        files.files["quorl.dat"] = head + keys + tail;
        SettingsTable back;
        ASSERT_TRUE(loadSettings(back, files)) << keys;
        EXPECT_EQ(numericValue(back[slot::codeNumber]), 53.0f) << keys;
        EXPECT_EQ(keyCharacterCode(back, slot::firstKeyCode), 'a') << keys;
        EXPECT_EQ(keyCharacterCode(back, slot::secondKeyCode), 'b') << keys;
    }
}

// A typed line of the bytes the line input takes (blank to 255), up to its limit. Half the
// lines draw every byte alike, so long answers without a comma come too; the other half draw
// the blank, the double quote and the comma often, the bytes the format treats specially.
std::string randomLine(std::mt19937& gen) {
    auto draw = [&gen](int low, int high) { return std::uniform_int_distribution<int>(low, high)(gen); };
    const int lengthKind = draw(0, 3);
    const int length = lengthKind == 0   ? static_cast<int>(MaxLineLength)
                       : lengthKind == 1 ? draw(250, static_cast<int>(MaxLineLength))
                                         : draw(0, static_cast<int>(MaxLineLength));
    const bool plain = draw(0, 1) == 0;
    std::string line;
    for (int i = 0; i < length; ++i) {
        const int pick = plain ? 9 : draw(0, 9);
        line += pick == 0 ? ' ' : pick == 1 ? '"' : pick == 2 ? ',' : static_cast<char>(draw(32, 255));
    }
    return line;
}

struct Dialogue {
    Step step;
    int lines;  // lines it asks for
};

// Runs one dialogue on the table with lines typed ahead; gives whether it took the answers (a
// refusal leaves the table as it was: the fallback's business in the program).
bool answerDialogue(SettingsTable& table, const Dialogue& d, const std::vector<std::string>& lines,
                    float menuChoice) {
    MemoryPlatform mp;
    Program p(mp.platform);
    p.settings = table;
    p.menuChoice = menuChoice;
    for (const std::string& line : lines) {
        mp.keyboard.typeText(line);
        mp.keyboard.type(characterKey(code::Enter));
    }
    try {
        if (runStep(p, d.step) == d.step) return false;  // "Line too Long"
    } catch (const ProgramError&) {
        return false;
    }
    table = p.settings;
    return true;
}

// What the editor accepts, the reader gives back: random answers to every dialogue, saved and
// loaded again, give the same table (the three numbers of the keys without their blank), unless the table holds a value the lock would refuse,
// which makes the file damaged. Seeded, so a failure comes again.
TEST(SaveSettings, EveryAcceptedAnswerLoadsBack) {
    const Dialogue dialogues[] = {
        {Step::EditMessageLine, 1}, {Step::EditTimerSeconds, 1}, {Step::EditKeyCodes, 3},
        {Step::EditTimerSwitch, 1}, {Step::EditTerminateStrings, 3},
        {Step::EditForegroundColour, 1}, {Step::EditBackgroundColour, 1},
    };
    constexpr unsigned Seed = 20261221;
    std::mt19937 gen(Seed);
    std::bitset<256> bytesSaved;
    int compared = 0, fullLength = 0;
    constexpr int Cases = 300;
    for (int k = 0; k < Cases; ++k) {
        SettingsTable table = defaults();
        for (const Dialogue& d : dialogues) {
            std::vector<std::string> lines;
            for (int i = 0; i < d.lines; ++i) lines.push_back(randomLine(gen));
            const float line = static_cast<float>(std::uniform_int_distribution<int>(1, 10)(gen));
            answerDialogue(table, d, lines, line);
        }
        for (int n = 1; n <= 20; ++n) {
            for (unsigned char b : table[n]) bytesSaved.set(b);
            fullLength += table[n].size() == MaxLineLength;
        }
        MemoryFiles files;
        saveSettings(table, files);
        SettingsTable back;
        const std::string where = "seed " + std::to_string(Seed) + ", case " + std::to_string(k);
        if (!lockFault(table).empty()) {
            EXPECT_THROW(loadSettings(back, files), ProgramError) << where;
            continue;
        }
        ++compared;
        ASSERT_NO_THROW(loadSettings(back, files)) << where << ": " << files.files["quorl.dat"];
        for (int n = 1; n <= 20; ++n) {
            EXPECT_EQ(back[n], loadedBack(n, table[n])) << where << ", slot " << n;
        }
    }
    EXPECT_GT(compared, Cases * 3 / 4);
    EXPECT_GT(fullLength, 20);  // answers of the line input's full length are among them
    for (int b = 32; b <= 255; ++b) EXPECT_TRUE(bytesSaved[static_cast<std::size_t>(b)]) << b;
}

TEST(SaveSettings, DefaultsFileBytes) {
    MemoryFiles files;
    saveSettings(defaults(), files);
    std::string want;
    for (int n = 1; n <= 20; ++n) want += std::string(DefaultSettings[n]) + "\r\n";
    EXPECT_EQ(files.files["quorl.dat"], want);
}

TEST(SaveSettings, AFailedSaveLeavesTheOldFile) {
    MemoryFiles files;
    files.files["quorl.dat"] = "old\r\n";
    files.diskSpace = 10;
    EXPECT_THROW(saveSettings(defaults(), files), ProgramError);
    EXPECT_EQ(files.files["quorl.dat"], "old\r\n");
    files.unwritable.insert("quorl.dat");
    EXPECT_THROW(saveSettings(defaults(), files), ProgramError);
    EXPECT_EQ(files.files["quorl.dat"], "old\r\n");
}

TEST(TimerText, SwitchInAnyCase) {
    SettingsTable t = defaults();
    const struct { const char* sw; const char* secs; const char* text; } cases[] = {
        {"on", "30", "You have 30 seconds"}, {"On", " 45", "You have  45 seconds"},
        {"ON", "abc", "You have abc seconds"}, {"off", "30", "Timer Off"},
        {"", "30", "Timer Off"}, {"maybe", "30", "Timer Off"}, {"on ", "30", "Timer Off"},
    };
    for (const auto& c : cases) {
        t[15] = c.sw;
        t[11] = c.secs;
        EXPECT_EQ(timerText(t), c.text) << c.sw;
    }
}

} // namespace
} // namespace quorl
