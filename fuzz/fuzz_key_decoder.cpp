// Fuzz target: the terminal key decoder on arbitrary byte streams cut anywhere, with and without
// the lone-Esc timeout between the pieces, inside a terminal string, where nothing is a key, and
// before a mouse report of any encoding, which is no key either.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/terminal/key_decoder.h"

namespace {

using quorl::Key;
using quorl::KeyDecoder;

[[noreturn]] void failure(const char* what) {
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
}

bool knownScan(std::uint8_t s) {
    return (s >= 59 && s <= 68) || s == 133 || s == 134 || s == 71 || s == 72 || s == 73 ||
           s == 75 || s == 77 || s == 79 || s == 80 || s == 81 || s == 82 || s == 83;
}

// Every key is one character (Ctrl-@ sends code 0 alone, a key below blank like any control),
// or code 0 and a scan code the program knows.
void checkKeys(const std::deque<Key>& keys) {
    for (const Key& k : keys) {
        if (k.size() == 1) continue;
        if (k.size() == 2 && k[0] == '\0' && knownScan(static_cast<std::uint8_t>(k[1]))) continue;
        failure("a key that is neither a character nor a known extended key");
    }
}

// All at one moment, in one piece and in arbitrary pieces: the same keys, since no timeout
// can fall between the pieces.
void cutAnywhere(const std::string& bytes, FuzzedDataProvider& cuts) {
    KeyDecoder whole, pieces;
    std::deque<Key> a, b;
    whole.feed(bytes, 1.0, a);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = cuts.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - at);
        if (cuts.ConsumeBool()) pieces.feed({}, 1.0, b);
        pieces.feed(std::string_view(bytes).substr(at, n), 1.0, b);
        at += n;
    }
    if (whole.deadline() != pieces.deadline()) failure("pending state depends on the cuts");
    whole.expire(whole.deadline(), a);
    pieces.expire(pieces.deadline(), b);
    if (a != b) failure("keys depend on where the stream was cut");
    if (whole.deadline() != quorl::Forever) failure("expire left a deadline pending");
    checkKeys(a);
}

// Pieces arriving at increasing times, with the timeout decided whenever it is due.
void timed(const std::string& bytes, FuzzedDataProvider& cuts) {
    KeyDecoder d;
    std::deque<Key> keys;
    double now = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = cuts.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - at);
        now += cuts.ConsumeIntegralInRange<int>(0, 300) / 1000.0;
        if (d.deadline() <= now) d.expire(now, keys);
        d.feed(std::string_view(bytes).substr(at, n), now, keys);
        const double due = d.deadline();
        if (due != quorl::Forever && (std::isnan(due) || due < now - 1e-9 ||
                                      due > now + KeyDecoder::EscTimeout + 1e-9))
            failure("deadline outside the lone-Esc timeout");
        at += n;
    }
    d.expire(now + 1, keys);
    checkKeys(keys);
}

// The bytes as the text of an OSC, DCS, APC, PM or SOS string, with whatever would end it taken
// out: however long and whatever it holds, only the key after its BEL arrives.
void insideString(const std::string& bytes, unsigned char pick) {
    static const char* const intros[] = {"\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x1bX"};
    std::string text = bytes;
    for (char& c : text)
        if (c == '\a' || c == '\x18' || c == '\x1a' || c == '\\' || c == '\x9c') c = 'x';
    KeyDecoder d;
    std::deque<Key> keys;
    d.feed(intros[pick % 5], 0.0, keys);
    d.feed(text, 1.0, keys);
    d.expire(2.0, keys);
    d.feed("\aq", 2.0, keys);
    if (keys.size() != 1 || keys[0] != quorl::characterKey('q')) failure("a string typed a key");
}

// One field of a mouse report, plain or UTF-8 (mode 1005), as a terminal encodes it: 32 plus
// the value, 0 past the encoding's limit.
std::string mouseField(int value, bool utf8) {
    const int code = value + 32;
    if (!utf8 || code < 0x80) return std::string(1, static_cast<char>(code <= 255 ? code : 0));
    if (code > 0x7FF) return std::string(1, '\0');
    return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

// A mouse report in the encoding and at the button and coordinates the input picks, after
// whatever the bytes left the decoder in and a BEL that ends any string: no key of it arrives,
// only the key after it. A plain report that reads as UTF-8 (a lead byte, then a continuation
// byte) takes one byte more, so the key comes after an Esc sequence, which ends any report.
void mouseReport(const std::string& bytes, FuzzedDataProvider& in) {
    const int encoding = in.ConsumeIntegralInRange<int>(0, 3);
    const int b = in.ConsumeIntegralInRange<int>(0, 255);
    const int x = in.ConsumeIntegralInRange<int>(1, 70000);
    const int y = in.ConsumeIntegralInRange<int>(1, 70000);
    const std::string numbers = std::to_string(b) + ";" + std::to_string(x) + ";" + std::to_string(y);
    std::string report;
    switch (encoding) {
    case 0:
    case 1:
        report = "\x1b[M" + mouseField(b, encoding == 1) + mouseField(x, encoding == 1) +
                 mouseField(y, encoding == 1);
        break;
    case 2: report = "\x1b[<" + numbers + (b & 1 ? "m" : "M"); break;
    default: report = "\x1b[" + std::to_string(b + 32) + ";" + numbers.substr(numbers.find(';') + 1) + "M";
    }
    KeyDecoder d;
    std::deque<Key> keys;
    d.feed(bytes, 0.0, keys);
    d.feed("\a\a", 0.0, keys);
    d.expire(1.0, keys);
    keys.clear();
    d.feed(report + "\x1b[Aq", 1.0, keys);
    d.expire(2.0, keys);
    if (keys.size() != 2 || keys[0] != quorl::extendedKey(72) || keys[1] != quorl::characterKey('q'))
        failure("a mouse report typed a key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string bytes = in.ConsumeRandomLengthString(size);
    const std::string cuts = in.ConsumeRemainingBytesAsString();
    FuzzedDataProvider c1(reinterpret_cast<const std::uint8_t*>(cuts.data()), cuts.size());
    cutAnywhere(bytes, c1);
    FuzzedDataProvider c2(reinterpret_cast<const std::uint8_t*>(cuts.data()), cuts.size());
    timed(bytes, c2);
    insideString(bytes, size > 0 ? data[0] : 0);
    FuzzedDataProvider c3(reinterpret_cast<const std::uint8_t*>(cuts.data()), cuts.size());
    mouseReport(bytes, c3);
    return 0;
}
