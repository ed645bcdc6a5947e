// Tests of the terminal key decoder: the byte strings terminals send and the keys they give.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace quorl {
namespace {

using Keys = std::vector<Key>;

Key ch(int code) { return characterKey(static_cast<std::uint8_t>(code)); }
Key ext(int scan) { return extendedKey(static_cast<std::uint8_t>(scan)); }

// Everything the bytes give, the pending Esc decided by a later expire().
Keys decode(const std::vector<std::string>& parts, double gap = 0) {
    KeyDecoder d;
    std::deque<Key> out;
    double t = 0;
    for (const std::string& p : parts) {
        d.feed(p, t, out);
        t += gap;
    }
    d.expire(t + 1, out);
    return Keys(out.begin(), out.end());
}

Keys decode(const std::string& bytes) { return decode(std::vector<std::string>{bytes}); }

struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Characters and control keys.
        {"ascii", "qw 1~", {ch('q'), ch('w'), ch(' '), ch('1'), ch('~')}},
        {"enter", "\r", {ch(13)}},
        {"line feed is Ctrl-J", "\n", {ch(10)}},
        {"backspace as DEL", "\x7f", {ch(8)}},
        {"backspace as BS", "\x08", {ch(8)}},
        {"tab", "\t", {ch(9)}},
        {"ctrl letters", std::string("\x01\x03\x11\x13\x1a\x1c", 6),
         {ch(1), ch(3), ch(17), ch(19), ch(26), ch(28)}},
        {"nul", std::string(1, '\0'), {ch(0)}},
        {"lone esc", "\x1b", {ch(27)}},
        {"esc esc", "\x1b\x1b", {ch(27), ch(27)}},
        {"esc then up", "\x1b\x1b[A", {ch(27), ext(72)}},
        // UTF-8 into code page 437.
        {"latin", "\xc3\xa9\xc3\x87\xc3\xbc", {ch(130), ch(128), ch(129)}},
        {"box drawing", "\xe2\x95\x94\xe2\x96\x88", {ch(201), ch(219)}},
        {"greek and symbols", "\xce\xb1\xcf\x80\xe2\x88\x9a", {ch(224), ch(227), ch(251)}},
        {"outside the code page", "a\xe2\x82\xac" "b\xf0\x9f\x98\x80" "c", {ch('a'), ch('b'), ch('c')}},
        {"graphic symbol is no control", "\xe2\x98\xba", {}},
        // U+A554 is no code-page character, though without the lead byte's fourth bit it is ╔.
        {"every bit of the lead byte counts", "\xea\x95\x94" "x", {ch('x')}},
        // Invalid UTF-8 is ignored; the next valid byte still counts.
        {"stray continuation", "\x80\xbf" "a", {ch('a')}},
        {"cut short", "\xc3" "a\xe2\x95" "b", {ch('a'), ch('b')}},
        {"overlong form", "\xc0\xaf\xe0\x80\xaf\xc1\x81" "x", {ch('x')}},
        // é (U+00E9) in three bytes, ╔ (U+2554) in four: code-page characters all the same.
        {"overlong forms of code-page characters", "\xe0\x83\xa9\xf0\x82\x95\x94" "x", {ch('x')}},
        {"surrogate", "\xed\xa0\x80" "x", {ch('x')}},
        {"beyond unicode", "\xf4\x90\x80\x80\xf5\x80" "x", {ch('x')}},
        {"bytes never in utf-8", "\xfe\xff" "x", {ch('x')}},
        {"esc cuts a character", "\xc3\x1b[B", {ext(80)}},
        // Cursor keys in CSI and SS3 forms, with modifiers.
        {"arrows csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
        {"arrows ss3", "\x1bOA\x1bOB\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
        {"arrows modified", "\x1b[1;5C\x1b[1;2A\x1b[1;3D", {ext(77), ext(72), ext(75)}},
        {"arrows rxvt", "\x1b[a\x1bOd", {ext(72), ext(75)}},
        {"home", "\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[1;5H", {ext(71), ext(71), ext(71), ext(71), ext(71)}},
        {"end", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {ext(79), ext(79), ext(79), ext(79)}},
        {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[3;5~", {ext(82), ext(83), ext(73), ext(81), ext(83)}},
        {"rxvt editing keys", "\x1b[2^\x1b[3$\x1b[5^", {ext(82), ext(83), ext(73)}},
        // Function keys.
        {"f1 to f4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
        {"f1 to f4 csi", "\x1b[P\x1b[1;2P\x1b[1;5Q\x1b[R\x1b[S", {ext(59), ext(59), ext(60), ext(61), ext(62)}},
        {"f1 ss3 modifier", "\x1bO2P", {ext(59)}},
        {"f1 to f5 vt220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
         {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        {"f6 to f10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {ext(64), ext(65), ext(66), ext(67), ext(68)}},
        {"f11 f12", "\x1b[23~\x1b[24~\x1b[24;2~", {ext(133), ext(134), ext(134)}},
        {"linux console f1 to f5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        // Everything else is swallowed whole; only the keys around it arrive.
        {"unknown tilde keys", "a\x1b[25~\x1b[9~\x1b[0~\x1b[99999999999~b", {ch('a'), ch('b')}},
        {"unknown csi", "a\x1b[?1;2c\x1b[>0;95;0c\x1b[5n\x1b[Zb", {ch('a'), ch('b')}},
        {"csi with intermediate", "a\x1b[1 q\x1b[2;1$yb", {ch('a'), ch('b')}},
        {"three numbers", "a\x1b[1;5;9A\x1b[27;5;13~b", {ch('a'), ch('b')}},
        {"unknown ss3", "a\x1bOM\x1bOjb", {ch('a'), ch('b')}},
        {"linux console other", "a\x1b[[Zb", {ch('a'), ch('b')}},
        {"bracketed paste", "\x1b[200~hi\r\x1b[201~", {ch('h'), ch('i'), ch(13)}},
        {"focus", "a\x1b[I\x1b[Ob", {ch('a'), ch('b')}},
        // Mouse reports; every encoding at every coordinate is in MouseReportsOfEveryEncoding.
        // Past column or row 223 a plain report has 0 in its place.
        {"x10 mouse", std::string("a\x1b[M !!\x1b[M\x7f\xff\0b", 14), {ch('a'), ch('b')}},
        {"sgr mouse", "a\x1b[<0;12;5M\x1b[<0;12;5mb", {ch('a'), ch('b')}},
        // Column 100 in UTF-8 is U+0084, two bytes; rows 112 and 125 end in the bytes of the
        // 8-bit DCS and OSC (U+0090, U+009D), which must not start a string.
        {"utf-8 mouse past column 95", "a\x1b[M \xc2\x84!\x1b[M \xc2\x90\xc2\x9d" "b",
         {ch('a'), ch('b')}},
        {"urxvt mouse", "a\x1b[32;100;5M\x1b[35;2000;3000Mb", {ch('a'), ch('b')}},
        // After a raw C1 CSI the fields are single bytes (no UTF-8 from such a terminal); after
        // the C1 CSI in UTF-8 they are UTF-8.
        {"mouse after c1 csi", "a\x9bM \xc2\x84\xc2\x9bM \xc2\x84!b", {ch('a'), ch('b')}},
        {"highlight tracking ends", "a\x1b[t!!\x1b[T!!\xc2\x84!\xc2\x90\x7f" "b",
         {ch('a'), ch('b')}},
        // A plain report's lead byte (row 163) followed by a key is a field of its own.
        {"plain report at row 163", "\x1b[M !\xc3qw", {ch('q'), ch('w')}},
        // Column 163, row 128 reads as one UTF-8 field; the next report's Esc still starts it.
        {"plain report like utf-8", "\x1b[M \xc3\xa0\x1b[M !!qw", {ch('q'), ch('w')}},
        {"mouse report cut by esc", "a\x1b[M !\x1b[Ab", {ch('a'), ext(72), ch('b')}},
        {"osc with bel", "a\x1b]11;rgb:0000/0000/0000\x07" "b", {ch('a'), ch('b')}},
        {"osc with st", "a\x1b]0;title \xc3\xa9\x1b\\b", {ch('a'), ch('b')}},
        {"dcs apc pm sos", "a\x1bP1$r0m\x1b\\\x1b_x\x07\x1b^y\x07\x1bXz\x1b\\b", {ch('a'), ch('b')}},
        {"alt letters", "a\x1bx\x1bQ\x1b\\\x1b\x7f\x1b\rb", {ch('a'), ch('b')}},
        {"alt utf-8", "a\x1b\xc3\xa9" "b", {ch('a'), ch('b')}},
        // Nothing inside a string is a key, whatever it holds, up to BEL, ST, CAN or SUB.
        {"esc inside a string", "\x1b]0;t\x1b[A\x1bOPqw\x07" "b", {ch('b')}},
        {"esc esc then st", "\x1b]0;t\x1b\x1b\\b", {ch('b')}},
        {"controls inside a string", "\x1bPq\r\n\t\x7f\x08\x03\x1b\x1b]w\x1b\\b", {ch('b')}},
        {"utf-8 inside a string", "\x1b_\xc3\xa9qw\xe2\x95\x94\xc3\x07" "b", {ch('b')}},
        {"can aborts a string", "a\x1b]0;qw\x18" "b\x1bXqw\x1b\x18" "c",
         {ch('a'), ch('b'), ch('c')}},
        {"sub aborts a string", "a\x1b^qw\x1a" "b", {ch('a'), ch('b')}},
        // The 8-bit forms, as raw C1 bytes or as the same codes in UTF-8.
        {"c1 osc", "a\x9d" "0;qw\x9c" "b\xc2\x9d" "0;qw\xc2\x9c" "c",
         {ch('a'), ch('b'), ch('c')}},
        {"c1 dcs sos pm apc", "\x90qw\a\xc2\x98qw\a\x9eqw\x1b\\\xc2\x9fqw\x18" "b", {ch('b')}},
        {"c1 st inside a character", "\x9d\xc3\x9cqw\xe2\x9c\x9cqw\x9c" "b", {ch('b')}},
        {"alt then c1 string", "\x1b\xc2\x9dqw\a\x1b\x9dqw\a" "b", {ch('b')}},
        {"c1 csi and ss3", "\x9b" "A\xc2\x9b" "1;5B\x8fP\x9b?1;2c", {ext(72), ext(80), ext(59)}},
        {"other c1 codes are no keys", "\x84\x85\xc2\x85\x9a\x9c" "b", {ch('b')}},
        {"control cuts a csi", "\x1b[1;5\rq", {ch(13), ch('q')}},
        {"utf-8 cuts a csi", "\x1b[2\xc3\xa9", {ch(130)}},
    };
    return table;
}

TEST(KeyDecoder, TableOfSequences) {
    for (const Case& c : cases()) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// Terminals deliver a sequence in pieces at any point; the keys must not change.
TEST(KeyDecoder, EverySplitGivesTheSameKeys) {
    for (const Case& c : cases()) {
        for (std::size_t i = 1; i < c.bytes.size(); ++i) {
            EXPECT_EQ(decode({c.bytes.substr(0, i), c.bytes.substr(i)}), c.keys)
                << c.name << " split at " << i;
        }
        std::vector<std::string> single;
        for (char b : c.bytes) single.emplace_back(1, b);
        EXPECT_EQ(decode(single), c.keys) << c.name << " byte by byte";
    }
}

// The reports of every mouse encoding, as xterm builds them. A field is 32 plus the value;
// coordinates count from 1 and past the encoding's limit become 0.
std::string plainField(int value) { return std::string(1, value + 32 <= 255 ? char(value + 32) : '\0'); }
std::string utf8Field(int value) {
    const int code = value + 32;
    if (code < 0x80) return std::string(1, char(code));
    if (code > 0x7FF) return std::string(1, '\0');
    return {char(0xC0 | (code >> 6)), char(0x80 | (code & 0x3F))};
}
std::string x10(int b, int x, int y) { return "\x1b[M" + plainField(b) + plainField(x) + plainField(y); }
std::string utf8(int b, int x, int y) { return "\x1b[M" + utf8Field(b) + utf8Field(x) + utf8Field(y); }
std::string numbers(int b, int x, int y) {
    return std::to_string(b) + ";" + std::to_string(x) + ";" + std::to_string(y);
}
std::string sgrPress(int b, int x, int y) { return "\x1b[<" + numbers(b, x, y) + "M"; }
std::string sgrRelease(int b, int x, int y) { return "\x1b[<" + numbers(b, x, y) + "m"; }
std::string urxvt(int b, int x, int y) { return "\x1b[" + numbers(b + 32, x, y) + "M"; }
// A terminal set to 8-bit controls starts them with the C1 CSI, raw or in UTF-8.
std::string x10C1(int b, int x, int y) { return "\x9b" + x10(b, x, y).substr(2); }
std::string utf8C1(int b, int x, int y) { return "\xc2\x9b" + utf8(b, x, y).substr(2); }

// A plain report whose fields hold a lead byte and then a continuation byte (column 162 to 191
// and row 96 to 159, say) reads as the shorter UTF-8 one: it takes the byte after it as its
// last field. That byte is lost, never typed: the one limit of telling the two apart.
bool readsAsUtf8(const std::string& fields) {
    for (std::size_t i = 0; i + 1 < fields.size(); ++i)
        if (std::uint8_t(fields[i]) >= 0xC2 && std::uint8_t(fields[i]) <= 0xDF &&
            (std::uint8_t(fields[i + 1]) & 0xC0) == 0x80)
            return true;
    return false;
}

struct MouseEncoding {
    const char* name;
    std::string (*report)(int button, int x, int y);
    bool mayReadAsUtf8;  // fields of one byte each after a 7-bit CSI
};
const MouseEncoding mouseEncodings[] = {
    {"x10", x10, true},           {"utf-8", utf8, false},   {"sgr press", sgrPress, false},
    {"sgr release", sgrRelease, false}, {"urxvt", urxvt, false}, {"x10 c1", x10C1, false},
    {"utf-8 c1", utf8C1, false},
};
// Where the reports change length: UTF-8 takes two bytes from 96 and gives up past 2015, the
// plain form past 223; 112 and 125 give the bytes of the 8-bit DCS and OSC; 159/160 and
// 191/192 cross lead bytes in the plain form; the rest are numbers of every length.
const int mouseCoordinates[] = {1,   2,   94,   95,   96,   100,  112,   125,    159,     160,
                                191, 192, 223,  224,  1000, 2015, 2016,  9999,   65535,   10000000};
// Left, middle, release, drag, wheel, with Shift, Meta and Control, and buttons 8 and 11.
const int mouseButtons[] = {0, 1, 3, 32, 35, 64, 65, 4, 8 | 1, 16 | 2, 28 | 64, 128, 131};

// Every report is swallowed whole: the keys around it arrive, none of its bytes is a key, and
// none starts a string that would hold the keys after it.
TEST(KeyDecoder, MouseReportsOfEveryEncoding) {
    for (const MouseEncoding& e : mouseEncodings) {
        std::string drag;
        for (const int x : mouseCoordinates) {
            for (const int y : mouseCoordinates) {
                for (const int b : mouseButtons) {
                    const std::string report = e.report(b, x, y);
                    drag += report;
                    const bool takesOneMore = e.mayReadAsUtf8 && readsAsUtf8(report.substr(report.size() - 3));
                    const Keys after = takesOneMore ? Keys{ch('w')} : Keys{ch('q'), ch('w')};
                    Keys keys = {ch('a')};
                    keys.insert(keys.end(), after.begin(), after.end());
                    ASSERT_EQ(decode("a" + report + "qw"), keys)
                        << e.name << " button " << b << " at " << x << "," << y;
                    // A sequence after it always arrives: its Esc ends any report.
                    ASSERT_EQ(decode(report + "\x1b[Aq"), (Keys{ext(72), ch('q')}))
                        << e.name << " button " << b << " at " << x << "," << y;
                }
                // In any two pieces, as a terminal may deliver them.
                const std::string bytes = e.report(0, x, y) + "\x1b[A";
                for (std::size_t i = 1; i < bytes.size(); ++i)
                    ASSERT_EQ(decode({bytes.substr(0, i), bytes.substr(i)}), Keys{ext(72)})
                        << e.name << " at " << x << "," << y << " split at " << i;
            }
        }
        // Back to back, as a drag sends them.
        EXPECT_EQ(decode(drag + "\x1b[Aqw"), (Keys{ext(72), ch('q'), ch('w')})) << e.name;
    }
}

TEST(KeyDecoder, LoneEscIsDecidedAfterTheTimeout) {
    KeyDecoder d;
    std::deque<Key> out;
    EXPECT_EQ(d.deadline(), Forever);
    d.feed("\x1b", 5.0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_DOUBLE_EQ(d.deadline(), 5.0 + KeyDecoder::EscTimeout);
    d.expire(5.05, out);  // too early: still waiting for the rest
    EXPECT_TRUE(out.empty());
    d.expire(5.1, out);
    EXPECT_EQ(Keys(out.begin(), out.end()), Keys{ch(27)});
    EXPECT_EQ(d.deadline(), Forever);
}

TEST(KeyDecoder, SequenceWithinTheTimeoutIsOneKey) {
    EXPECT_EQ(decode({"\x1b", "[", "A"}, 0.03), Keys{ext(72)});
    EXPECT_EQ(decode({"\x1b", "OP"}, 0.099), Keys{ext(59)});
    // Once Esc [ has come, the rest may take any time.
    EXPECT_EQ(decode({"\x1b[", "1;5", "C"}, 10), Keys{ext(77)});
}

TEST(KeyDecoder, BytesAfterTheTimeoutAreTheirOwnKeys) {
    // expire() was not called in time: the late bytes still find the Esc decided.
    EXPECT_EQ(decode({"\x1b", "[A"}, 0.1), (Keys{ch(27), ch('['), ch('A')}));
    EXPECT_EQ(decode({"\x1b", "\x1b", "q"}, 0.5), (Keys{ch(27), ch(27), ch('q')}));
    // Esc Esc within the time: the first is the Esc key, the second waits for its own time.
    KeyDecoder d;
    std::deque<Key> out;
    d.feed("\x1b", 0, out);
    d.feed("\x1b", 0.05, out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(d.deadline(), 0.05 + KeyDecoder::EscTimeout);
}

TEST(KeyDecoder, OnlyALoneEscHasADeadline) {
    for (const char* partial : {"\x1b[", "\x1b[1;5", "\x1bO", "\x1b]0;x", "\x1b[M!", "\xe2\x95", "a"}) {
        KeyDecoder d;
        std::deque<Key> out;
        d.feed(partial, 0, out);
        EXPECT_EQ(d.deadline(), Forever) << partial;
    }
}

// A terminal reports a window title, which anyone who can write to the terminal may set, as
// an OSC string; DCS, APC, PM and SOS strings can carry text as well. However long, and however
// it is cut into reads, none of it is a key: only the keys after its end count.
TEST(KeyDecoder, StringsOfAnyLengthTypeNoKeys) {
    std::mt19937 rng(5000);
    const std::string intros[] = {"\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x1bX", "\x9d",
                                  "\xc2\x90"};
    const std::string ends[] = {"\x07", "\x1b\\", "\x18", "\x1a", "\x9c", "\xc2\x9c"};
    for (const std::size_t length : {0, 1, 254, 255, 256, 257, 300, 4096, 5000, 100000}) {
        std::string text;
        while (text.size() + 2 < length) text += "lq wQW1;~"[rng() % 9];
        text = (text + "qw").substr(0, length);
        for (const std::string& intro : intros) {
            for (const std::string& end : ends) {
                const std::string bytes = intro + text + end + "qw";
                // Its introducer comes in one read, as a terminal writes it: an Esc alone
                // and then a pause is the Esc key.
                std::vector<std::string> reads = {bytes.substr(0, 2)};
                for (std::size_t at = 2; at < bytes.size();) {
                    const std::size_t n = 1 + rng() % 700;
                    reads.push_back(bytes.substr(at, n));
                    at += n;
                }
                EXPECT_EQ(decode(reads, 0.5), (Keys{ch('q'), ch('w')}))
                    << "length " << length << ", intro " << intro[1] << ", end " << int(end.back());
            }
        }
    }
}

// A string that a stray key seemed to start, or a terminal never ended, goes on through any
// pause and any Esc: only its end gives the keyboard back.
TEST(KeyDecoder, AStringEndsOnlyAtItsTerminator) {
    EXPECT_EQ(decode({"\x1b]", "qw", "\x1b", "qw", "\x1b", "[A"}, 5), Keys{});
    EXPECT_EQ(decode({"\x1b]", "qw", "\x1b", "\\", "qw"}, 5), (Keys{ch('q'), ch('w')}));
    EXPECT_EQ(decode({"\x1bP", "qw", "\x07", "\x1b", "qw"}, 5), (Keys{ch(27), ch('q'), ch('w')}));
    KeyDecoder d;
    std::deque<Key> out;
    d.feed("\x1b]0;" + std::string(1 << 20, 'q'), 0, out);
    EXPECT_EQ(d.deadline(), Forever);  // no timeout ends it
    d.feed("\x1b", 1, out);
    EXPECT_EQ(d.deadline(), Forever);  // the Esc of an ST to come, not the Esc key
    d.expire(100, out);
    d.feed("w", 100, out);
    EXPECT_TRUE(out.empty());
}

// A CSI sequence is swallowed to its final byte however many parameters it has; only what a key
// needs is kept, and a longer sequence is no key.
TEST(KeyDecoder, LongSequencesAreSwallowedWhole) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "1;";
    EXPECT_EQ(decode("\x1b[" + many + "Aqw"), (Keys{ch('q'), ch('w')}));
    EXPECT_EQ(decode("\x1b[" + std::string(100000, '2') + "~q"), Keys{ch('q')});
    const std::size_t kept = KeyDecoder::MaxParams;
    EXPECT_EQ(decode("\x1b[" + std::string(kept - 1, '0') + "2~"), Keys{ext(82)});
    EXPECT_EQ(decode("\x1b[" + std::string(kept, '0') + "2~"), Keys{});
}

bool isWellFormed(const Key& k) {
    static const std::string scans = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, char(133), char(134),
                                      71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
    if (k.size() == 1) return true;
    return k.size() == 2 && k[0] == '\0' && scans.find(k[1]) != std::string::npos;
}

// Random bytes, and random mixtures of the pieces sequences are made of, in random chunks.
TEST(KeyDecoder, FloodsNeverBreakTheDecoder) {
    std::mt19937 rng(20261220);
    const std::vector<std::string> pieces = {"\x1b", "[", "O", "]", "P", "M", "<", "1", ";", "~",
                                             "\x07", "\\", "A", "\xc3", "\xa9", "\xe2", "\x7f", "q"};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        for (int i = 0; i < 2000; ++i) {
            if (round % 2) bytes += static_cast<char>(rng() & 0xFF);
            else bytes += pieces[rng() % pieces.size()];
        }
        KeyDecoder d;
        std::deque<Key> out;
        double t = 0;
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t n = 1 + rng() % 64;
            d.feed(std::string_view(bytes).substr(i, n), t, out);
            i += n;
            t += (rng() % 4) * 0.04;
            if (t >= d.deadline()) d.expire(t, out);
        }
        for (const Key& k : out) ASSERT_TRUE(isWellFormed(k));
        // Whatever state the flood left, four BELs bring the decoder back to plain keys.
        out.clear();
        d.feed("\a\a\a\a", t, out);
        d.expire(t + 1, out);
        d.feed("q", t + 1, out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), ch('q'));
    }
}

} // namespace
} // namespace quorl
