// What the guard shares with the lock (the page) and carries over its own execs (the handoff):
// plain data and pure functions, with no library behind them, so that the small program the
// guard becomes while it waits (system/terminal/waiting_guard.cpp) compiles them as well.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorl::guard {

// What the lock's process tells the guard, in a page they share: written by the lock as its
// state changes, read by the guard only once the lock has ended. A lock that crashed may have
// left anything there, so each field is read so that nonsense can only make the lock stricter:
// "unlocked" and "recorded" take a mark that a stray write does not make, the others count
// only where they add to what the guard knew already; and in the lock the page is read-only
// but for the moment publish() or publishLocked() writes it.
struct Page {
    volatile std::uint64_t unlocked;  // UnlockedMark while unlocked, anything else: locked
    volatile std::int32_t wrongKeys;
    volatile std::uint32_t alarm;  // not 0: raised
    volatile std::uint64_t recorded;  // RecordedMark once the alarm's record was tried
    volatile double alarmDue;  // the countdown's end on the monotonic clock; 0 while none runs
    volatile std::uint32_t framed;  // not 0 once a lock's first frame is out (a futex word)
};
inline constexpr std::uint64_t UnlockedMark = 0x556e6c6f636b6564;  // "Unlocked"
inline constexpr std::uint64_t RecordedMark = 0x5265636f72646564;  // "Recorded"
inline constexpr std::size_t PageBytes = 4096;

inline bool unlockedIn(const Page& page) noexcept { return page.unlocked == UnlockedMark; }

// The terminal's modes as the kernel's TCGETS and TCSETS take them (not the C library's struct
// termios, which has more fields and converts).
struct KernelModes {
    std::uint32_t iflag, oflag, cflag, lflag;
    std::uint8_t line;
    std::uint8_t cc[19];
};

// The Linux values of the flags raw mode changes, the same on every architecture but for the
// few that no raw mode touches.
namespace modebits {
inline constexpr std::uint32_t IgnBrk = 01, BrkInt = 02, ParMrk = 010, IStrip = 040,
                               InLCr = 0100, IgnCr = 0200, ICrNl = 0400, IXon = 02000,
                               IXoff = 010000, OPost = 01, ISig = 01, ICanon = 02, Echo = 010,
                               EchoNl = 0100, IExten = 0100000, CSize = 060, CS8Bits = 060,
                               ParEnb = 0400;
inline constexpr int VTimeIndex = 5, VMinIndex = 6;
} // namespace modebits

// Raw mode made from the modes found, as the terminal's handover makes it: no break or parity
// marks, no CR translation, no XON/XOFF, no echo, no line editing, no signals from keys, eight
// bits, and a read that waits for one byte.
constexpr KernelModes rawModesOf(KernelModes t) noexcept {
    using namespace modebits;
    t.iflag &= ~(IgnBrk | BrkInt | ParMrk | IStrip | InLCr | IgnCr | ICrNl | IXon | IXoff);
    t.oflag &= ~OPost;
    t.lflag &= ~(Echo | EchoNl | ICanon | ISig | IExten);
    t.cflag &= ~(CSize | ParEnb);
    t.cflag |= CS8Bits;
    t.cc[VMinIndex] = 1;
    t.cc[VTimeIndex] = 0;
    return t;
}

// The guard's state while a lock runs, carried over each exec: into the small waiting program
// and, once the lock has ended, back into the full program, which decides what comes next.
// Passed as one argument of hex digits; the same build writes and reads it.
struct Handoff {
    std::uint64_t magic = HandoffMagic;
    std::uint64_t mask = 0;  // the run's signal mask: bit sig - 1 for each signal held
    double lastStart = 0;    // the last lock's start on the monotonic clock
    double alarmDue = 0;     // what the guard knows of the lock's progress (see Page)
    std::int32_t wrongKeys = 0;
    std::uint32_t alarm = 0, recorded = 0;
    std::int32_t in = -1, out = -1, owned = 0;
    std::int32_t pageFd = -1;  // the page, a memory file the lock maps too
    std::int32_t exeFd = -1;   // this program's own file, opened at the start (O_PATH)
    std::int32_t child = 0;    // the lock's pid
    std::int32_t restarts = 0, lastSignalled = 0, lastCode = 0;
    std::int32_t nodeMode = -1, inFlags = -1, outFlags = -1;
    KernelModes found{};
    static constexpr std::uint64_t HandoffMagic = 0x71756f726c47640aULL;
};

// The argument that starts the full program as the guard again, before the handoff and the
// lock's wait status.
inline constexpr char ResumeArgument[] = "--guard-resume";
inline constexpr std::size_t HandoffChars = 2 * sizeof(Handoff);

// The handoff as hex digits, HandoffChars of them and a 0 after.
inline void encodeHandoff(const Handoff& h, char* out) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&h);
    for (std::size_t i = 0; i < sizeof h; ++i) {
        out[2 * i] = "0123456789abcdef"[bytes[i] >> 4];
        out[2 * i + 1] = "0123456789abcdef"[bytes[i] & 15];
    }
    out[HandoffChars] = 0;
}

// Only a text of exactly that length, in lower-case hex digits, with the mark at its start.
inline bool decodeHandoff(const char* text, Handoff& h) noexcept {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    Handoff read;
    auto* bytes = reinterpret_cast<unsigned char*>(&read);
    for (std::size_t i = 0; i < HandoffChars; ++i) {
        const int d = text[i] == 0 ? -1 : digit(text[i]);
        if (d < 0) return false;
        if (i % 2 == 0) bytes[i / 2] = static_cast<unsigned char>(d << 4);
        else bytes[i / 2] = static_cast<unsigned char>(bytes[i / 2] | d);
    }
    if (text[HandoffChars] != 0 || read.magic != Handoff::HandoffMagic) return false;
    h = read;
    return true;
}

// A wait status in decimal and back: the full program is told how the lock ended; -1 is "no
// such child".
inline void decimalOf(int value, char* out) noexcept {
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = 0;
}
inline bool parseStatus(const char* text, int& value) noexcept {
    const bool negative = *text == '-';
    if (negative) ++text;
    long v = 0;
    if (*text == 0) return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9' || v > 0xffff) return false;
        v = v * 10 + (*text - '0');
    }
    if ((negative && v != 1) || v > 0xffff) return false;  // -1 alone: no such child
    value = static_cast<int>(negative ? -v : v);
    return true;
}

} // namespace quorl::guard
