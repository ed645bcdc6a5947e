// The twenty numbered text settings, their file quorl.dat and the built-in defaults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorl {

class FileChannel;

// Slots of the table; 1..10 are the message lines.
namespace slot {
constexpr int firstMessageLine = 1, lastMessageLine = 10;
constexpr int timerSeconds = 11, firstKeyCode = 12, secondKeyCode = 13, codeNumber = 14;
constexpr int timerSwitch = 15;
// The three terminate strings, as the editor's prompts name them: the lines of the terminate
// message, which the alarm shows in its frames.
constexpr int firstTerminateString = 16, secondTerminateString = 17, finalTerminateString = 18;
constexpr int foregroundColour = 19, backgroundColour = 20;
} // namespace slot

inline constexpr const char* SettingsFileName = "quorl.dat";
// The most of quorl.dat a load reads. Twenty records of 255 characters, quoted, with their line
// ends make 5,180 bytes; only blanks before records and runs of line feeds, which the format
// skips however many there are, can make a file longer. Past this the file is taken as
// damaged, so a huge one delays the lock screen by about a millisecond, not seconds.
inline constexpr std::size_t MaxSettingsFileBytes = 64 * 1024;

// Texts indexed 0..20; slot 0 is never used. Every slot is text, numbers included.
struct SettingsTable {
    std::array<std::string, 21> slots;
    std::string& operator[](int n) { return slots.at(static_cast<std::size_t>(n)); }
    const std::string& operator[](int n) const { return slots.at(static_cast<std::size_t>(n)); }
};

// Default keys q then w with code number 53: 113 + 53 = 166, 119 + 53 = 172.
inline constexpr std::array<const char*, 21> DefaultSettings = {
    "",
    "Unlock: press q and then press w",
    "",
    "MATERIAL STORED IN THIS COMPUTER",
    "",
    "IS IN COMMERCIAL CONFIDENCE",
    "",
    "DO NOT TRY TO ACCESS",
    "",
    "WITHOUT THE CORRECT SECURITY CODE",
    "",
    "30",
    "166",
    "172",
    "53",
    "off",
    "ACCESS DENIED",
    "IMPROPER USER",
    "COMPUTER LOCK ON",
    "1",
    "7",
};

// Fills slots 1, 2, ... from quorl.dat; raises ProgramError on any failure, and as soon as the
// file cannot be valid any more: a twenty-first record, or more than MaxSettingsFileBytes. A
// file holding a value the lock could not use (lockFault) is damaged as well, so the defaults
// show from the first frame instead of coming back when a key is typed at the owner's screen.
// Gives false when there is no quorl.dat: the table then holds the defaults.
bool loadSettings(SettingsTable& table, FileChannel& files);
// Writes slots 1..20 to quorl.dat, quoting texts that would not load back otherwise.
void saveSettings(const SettingsTable& table, FileChannel& files);
// Slots 1..20 receive the defaults, slot 1 first. Cannot fail.
void restoreDefaults(SettingsTable& table);

// The text slot n is saved as: quoted when it holds a comma, carriage return or line feed, or
// begins with a blank outside the key codes and the code number (slots 12 to 14, numbers whose
// blank the reader may drop), and holds no double quote; as it stands otherwise, so a key code
// the editor stores as " 166" is written as it stands.
std::string savedText(int n, const std::string& text);

// Whether the timer switch reads the word, in any case ("ON", "OFF").
bool timerSwitchIs(const SettingsTable& table, const char* upperWord);

// "You have 30 seconds" when the switch reads ON in any case, "Timer Off" otherwise.
std::string timerText(const SettingsTable& table);
// The configured colours as the console gets them: slots 19 and 20, rounded.
int foregroundNumber(const SettingsTable& table);
int backgroundNumber(const SettingsTable& table);
// The character code a key code slot stands for, the code number taken off, rounded; nothing
// for a code outside 0..255, which gives no key (NaN and infinities saturate to INT_MIN or
// INT_MAX, outside it too).
std::optional<std::uint8_t> keyCharacterCode(const SettingsTable& table, int keyCodeSlot);

// Why the lock screen, the lock loop or the alarm would refuse a value of the table (a message
// line or timer text too long to centre, a colour the console refuses, a key code that gives
// no character, a terminate string too long to centre), or "" when every one of them can be
// used. The defaults pass.
std::string lockFault(const SettingsTable& table);

} // namespace quorl
