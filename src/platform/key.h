// A key as one keyboard poll returns it, and the classes the lock loop sorts keys into.
#pragma once

#include <cstdint>
#include <string>

namespace quorl {

// Nothing (empty), one character (code page 437 code), or an extended key: code 0 followed by
// the PC scan code. Kept as text so keys compare exactly as texts do.
using Key = std::string;

inline Key characterKey(std::uint8_t code) { return Key(1, static_cast<char>(code)); }
inline Key extendedKey(std::uint8_t scan) { return Key{'\0', static_cast<char>(scan)}; }

// One character of code 33..255.
inline bool isAboveBlank(const Key& k) {
    return k.size() == 1 && static_cast<std::uint8_t>(k[0]) > 32;
}
// One character of code 32..255.
inline bool isAtOrAboveBlank(const Key& k) {
    return k.size() == 1 && static_cast<std::uint8_t>(k[0]) >= 32;
}

// PC scan codes of the extended keys.
namespace scan {
constexpr std::uint8_t F1 = 59, F10 = 68, F11 = 133, F12 = 134;
constexpr std::uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                       Down = 80, PgDn = 81, Ins = 82, Del = 83;
} // namespace scan

// Character codes of the control keys as they arrive.
namespace code {
constexpr std::uint8_t Backspace = 8, Tab = 9, Enter = 13, Esc = 27;
} // namespace code

} // namespace quorl
