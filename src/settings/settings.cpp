// Reading, writing and defaulting the settings table.
#include "settings/settings.h"

#include "core/text.h"
#include "platform/error.h"
#include "platform/platform.h"

namespace quorl {

void loadSettings(SettingsTable& table, FileChannel& files) {
    // No file yet: the defaults, as after any refusal, without raising and unwinding for the
    // first start of every installation.
    if (!files.openReadIfPresent(SettingsFileName)) {
        restoreDefaults(table);
        return;
    }
    std::size_t budget = MaxSettingsFileBytes;
    int n = 1;
    while (!files.atEnd()) {
        // Whatever follows the twentieth record begins a twenty-first: no need to read it.
        if (n > 20) throw ProgramError("more than twenty records");
        table[n++] = files.readRecord(budget);
    }
    files.close();
}

std::string savedText(const std::string& text) {
    const bool splits = text.find_first_of(",\r\n") != std::string::npos;
    if (splits && text.find('"') == std::string::npos) return '"' + text + '"';
    return text;
}

void saveSettings(const SettingsTable& table, FileChannel& files) {
    if (files.isOpen()) files.close();
    files.openWrite(SettingsFileName);
    std::string out;
    for (int n = 1; n <= 20; ++n) out += savedText(table[n]) + "\r\n";
    files.write(out);
    files.close();
}

void restoreDefaults(SettingsTable& table) {
    for (int n = 1; n <= 20; ++n) table[n] = DefaultSettings[n];
}

bool timerSwitchIs(const SettingsTable& table, const char* upperWord) {
    return upperCase(table[slot::timerSwitch]) == upperWord;
}

} // namespace quorl
