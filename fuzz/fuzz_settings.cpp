// Fuzz target: the settings reader on arbitrary bytes, and the save-then-load round trip of a
// table built from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "support/memory_platform.h"
#include "settings/settings.h"

namespace {

using quorl::MemoryFiles;
using quorl::ProgramError;
using quorl::SettingsTable;

[[noreturn]] void failure(const char* what, int slot) {
    std::fprintf(stderr, "settings: %s (slot %d)\n", what, slot);
    std::abort();
}

// Loading arbitrary bytes either fills slots of at most 255 characters or raises; either way
// the file channel ends up closed once the fallback has closed it quietly.
void loadArbitrary(const std::string& bytes) {
    MemoryFiles files;
    files.files[quorl::SettingsFileName] = bytes;
    SettingsTable table;
    try {
        quorl::loadSettings(table, files);
        if (files.isOpen()) failure("file left open after a load", 0);
    } catch (const ProgramError&) {
        files.closeQuietly();
    }
    for (int n = 0; n <= 20; ++n)
        if (table[n].size() > 255) failure("record longer than 255 characters", n);
    if (!table[0].empty()) failure("slot 0 written", 0);
}

bool startsWithQuote(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first != std::string::npos && text[first] == '"';
}

// The cases that cannot come back unchanged: a text read as a quoted record, and one that has
// to be quoted but holds a double quote itself, so it splits.
bool documentedException(const std::string& text) {
    return startsWithQuote(text) ||
           (text.find_first_of(",\r\n") != std::string::npos && text.find('"') != std::string::npos);
}

// What slot n's text comes back as: quoted texts whole (those with leading blanks among them),
// the others (the key codes' numbers among them) without their leading blanks.
std::string expectedBack(int n, const std::string& text) {
    if (quorl::savedText(n, text) != text) return text;
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Texts a run can hold: at most 255 characters, the line input's and the reader's limit, and
// never the end-of-file mark 26, which neither the keyboard nor the reader can put into a slot.
std::string tableText(FuzzedDataProvider& in) {
    std::string text = in.ConsumeRandomLengthString(255);
    for (char& c : text)
        if (c == 26) c = 'Z';
    return text;
}

void roundTrip(FuzzedDataProvider& in) {
    SettingsTable table;
    bool checkable = true;
    for (int n = 1; n <= 20; ++n) {
        table[n] = tableText(in);
        checkable = checkable && !documentedException(table[n]);
    }
    // A value the lock would refuse makes the file damaged. What is judged is the table as it
    // comes back: a text with a leading blank and a double quote cannot be quoted, so it loses
    // its blanks, and a line too long to centre may come back short enough.
    SettingsTable expected;
    for (int n = 1; n <= 20; ++n) expected[n] = expectedBack(n, table[n]);
    const bool usable = quorl::lockFault(expected).empty();
    MemoryFiles files;
    quorl::saveSettings(table, files);
    SettingsTable back;
    try {
        quorl::loadSettings(back, files);
    } catch (const ProgramError&) {
        if (checkable && usable) failure("a saved table does not load", 0);
        return;
    }
    if (!checkable) return;
    if (!usable) failure("a table the lock would refuse loads", 0);
    for (int n = 1; n <= 20; ++n)
        if (back[n] != expectedBack(n, table[n])) failure("slot changed by save and load", n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    loadArbitrary(std::string(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider in(data, size);
    roundTrip(in);
    return 0;
}
