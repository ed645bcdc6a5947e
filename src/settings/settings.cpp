// Reading, writing and defaulting the settings table.
#include "settings/settings.h"

#include "text/text.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/platform.h"

namespace quorl {

bool loadSettings(SettingsTable& table, FileChannel& files) {
    // No file yet: the defaults, as after any refusal, without raising and unwinding for the
    // first start of every installation.
    if (!files.openReadIfPresent(SettingsFileName)) {
        restoreDefaults(table);
        return false;
    }
    std::size_t budget = MaxSettingsFileBytes;
    int n = 1;
    while (!files.atEnd()) {
        // Whatever follows the twentieth record begins a twenty-first: no need to read it.
        if (n > 20) throw ProgramError("more than twenty records");
        table[n++] = files.readRecord(budget);
    }
    if (const std::string why = lockFault(table); !why.empty()) throw ProgramError(why);
    files.close();
    return true;
}

// The key codes and the code number are read only as numbers, whose reader skips leading blanks
// as the record reader does: the blank the editor stores before them (" 166") may be lost.
namespace {
bool blankCarriesNothing(int n) { return n >= slot::firstKeyCode && n <= slot::codeNumber; }
} // namespace

// The writer runs only from the settings editor: cold (src/cold_code.ld).
[[gnu::cold]] std::string savedText(int n, const std::string& text) {
    // The reader skips blanks before a record, and ends an unquoted one at these bytes.
    const bool changes = text.find_first_of(",\r\n") != std::string::npos ||
                         (!text.empty() && text[0] == ' ' && !blankCarriesNothing(n));
    if (changes && text.find('"') == std::string::npos) return '"' + text + '"';
    return text;
}

[[gnu::cold]] void saveSettings(const SettingsTable& table, FileChannel& files) {
    if (files.isOpen()) files.close();
    files.openWrite(SettingsFileName);
    std::string out;
    for (int n = 1; n <= 20; ++n) out += savedText(n, table[n]) + "\r\n";
    files.write(out);
    files.close();
}

void restoreDefaults(SettingsTable& table) {
    for (int n = 1; n <= 20; ++n) table[n] = DefaultSettings[n];
}

bool timerSwitchIs(const SettingsTable& table, const char* upperWord) {
    return upperCase(table[slot::timerSwitch]) == upperWord;
}

std::string timerText(const SettingsTable& table) {
    if (timerSwitchIs(table, "ON")) return "You have " + table[slot::timerSeconds] + " seconds";
    return "Timer Off";
}

int foregroundNumber(const SettingsTable& table) {
    return roundToInt(numericValue(table[slot::foregroundColour]));
}

int backgroundNumber(const SettingsTable& table) {
    return roundToInt(numericValue(table[slot::backgroundColour]));
}

std::optional<std::uint8_t> keyCharacterCode(const SettingsTable& table, int keyCodeSlot) {
    const int code =
        roundToInt(numericValue(table[keyCodeSlot]) - numericValue(table[slot::codeNumber]));
    if (code < 0 || code > 255) return std::nullopt;
    return static_cast<std::uint8_t>(code);
}

namespace {

// A text the console can start at its centred column (1 or more: at most 78 characters).
bool centres(const std::string& text) { return centredColumn(text) >= 1; }

} // namespace

std::string lockFault(const SettingsTable& table) {
    for (int n = slot::firstMessageLine; n <= slot::lastMessageLine; ++n)
        if (!centres(table[n])) return "a message line too long to centre";
    if (!centres(timerText(table))) return "a timer text too long to centre";
    const int bg = backgroundNumber(table);
    if (!Console::acceptsColours(foregroundNumber(table), bg, bg))
        return Console::colourRefusal(foregroundNumber(table), bg, bg);
    if (!keyCharacterCode(table, slot::firstKeyCode) ||
        !keyCharacterCode(table, slot::secondKeyCode))
        return "a key code that gives no character";
    for (int n = slot::firstTerminateString; n <= slot::finalTerminateString; ++n)
        if (!centres(table[n])) return "a terminate string too long to centre";
    return "";
}

} // namespace quorl
