// Turns the bytes a terminal sends for key presses into the program's keys: UTF-8 characters as
// code page 437 codes, control keys as their codes, cursor and function keys as extended keys,
// and every other escape sequence swallowed whole.
#include "platform/terminal/key_decoder.h"

#include <charconv>

#include "platform/terminal/code_page.h"

namespace quorl {

namespace {

constexpr std::uint8_t EscByte = 0x1B;
constexpr std::uint8_t BelByte = 0x07;
// Cancel and Substitute abort a string or sequence in every ECMA-48 terminal.
constexpr std::uint8_t CanByte = 0x18;
constexpr std::uint8_t SubByte = 0x1A;
constexpr std::uint8_t StByte = 0x9C;  // ST in its 8-bit form

// Where an escape sequence for a key starts: Esc [ (CSI), Esc O (SS3) or Esc [ [ (Linux console).
enum class Intro { Csi, Ss3, Linux };

// One key sequence: the introducer, the final byte and, for the '~' forms, the number before it.
// Letter forms carry number 1, which is also what an absent number means.
struct KeySequence {
    Intro intro;
    char final;
    int number;
    std::uint8_t scan;
};

constexpr KeySequence KeyTable[] = {
    // xterm and most others: Esc [ letter, also Esc [ 1 ; modifier letter.
    {Intro::Csi, 'A', 1, scan::Up},    {Intro::Csi, 'B', 1, scan::Down},
    {Intro::Csi, 'C', 1, scan::Right}, {Intro::Csi, 'D', 1, scan::Left},
    {Intro::Csi, 'H', 1, scan::Home},  {Intro::Csi, 'F', 1, scan::End},
    {Intro::Csi, 'P', 1, 59},          {Intro::Csi, 'Q', 1, 60},
    {Intro::Csi, 'R', 1, 61},          {Intro::Csi, 'S', 1, 62},
    // rxvt sends shifted cursor keys with a lower-case final.
    {Intro::Csi, 'a', 1, scan::Up},    {Intro::Csi, 'b', 1, scan::Down},
    {Intro::Csi, 'c', 1, scan::Right}, {Intro::Csi, 'd', 1, scan::Left},
    // Application cursor mode and the function keys F1..F4: Esc O letter.
    {Intro::Ss3, 'A', 1, scan::Up},    {Intro::Ss3, 'B', 1, scan::Down},
    {Intro::Ss3, 'C', 1, scan::Right}, {Intro::Ss3, 'D', 1, scan::Left},
    {Intro::Ss3, 'H', 1, scan::Home},  {Intro::Ss3, 'F', 1, scan::End},
    {Intro::Ss3, 'P', 1, 59},          {Intro::Ss3, 'Q', 1, 60},
    {Intro::Ss3, 'R', 1, 61},          {Intro::Ss3, 'S', 1, 62},
    // rxvt's Ctrl-cursor keys.
    {Intro::Ss3, 'a', 1, scan::Up},    {Intro::Ss3, 'b', 1, scan::Down},
    {Intro::Ss3, 'c', 1, scan::Right}, {Intro::Ss3, 'd', 1, scan::Left},
    // The VT220 editing and function keys: Esc [ number ~ (rxvt also ends them in ^ or $).
    {Intro::Csi, '~', 1, scan::Home},  {Intro::Csi, '~', 2, scan::Ins},
    {Intro::Csi, '~', 3, scan::Del},   {Intro::Csi, '~', 4, scan::End},
    {Intro::Csi, '~', 5, scan::PgUp},  {Intro::Csi, '~', 6, scan::PgDn},
    {Intro::Csi, '~', 7, scan::Home},  {Intro::Csi, '~', 8, scan::End},
    {Intro::Csi, '~', 11, 59},         {Intro::Csi, '~', 12, 60},
    {Intro::Csi, '~', 13, 61},         {Intro::Csi, '~', 14, 62},
    {Intro::Csi, '~', 15, 63},         {Intro::Csi, '~', 17, 64},
    {Intro::Csi, '~', 18, 65},         {Intro::Csi, '~', 19, 66},
    {Intro::Csi, '~', 20, 67},         {Intro::Csi, '~', 21, 68},
    {Intro::Csi, '~', 23, scan::F11},  {Intro::Csi, '~', 24, scan::F12},
    // The Linux console's F1..F5: Esc [ [ letter.
    {Intro::Linux, 'A', 1, 59},        {Intro::Linux, 'B', 1, 60},
    {Intro::Linux, 'C', 1, 61},        {Intro::Linux, 'D', 1, 62},
    {Intro::Linux, 'E', 1, 63},
};

int lookUp(Intro intro, char final, int number) {
    for (const KeySequence& k : KeyTable)
        if (k.intro == intro && k.final == final && k.number == number) return k.scan;
    return -1;
}

// The first number of a parameter string made only of digits and separators, 1 when it is
// absent; -1 when the string holds anything else (private markers, intermediates), so that
// reports such as Esc [ ? 1 ; 2 c or Esc [ < 0 ; 1 ; 1 M are never taken for keys.
int firstNumber(std::string_view params) {
    for (char c : params)
        if ((c < '0' || c > '9') && c != ';' && c != ':') return -1;
    const std::string_view first = params.substr(0, params.find_first_of(";:"));
    if (first.empty()) return 1;
    int n = 0;
    const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), n);
    return ec == std::errc() && end == first.data() + first.size() ? n : -1;
}

// Only a key number and a modifier are ever sent for a key (Esc [ 1 ; 5 C, Esc [ 3 ; 5 ~).
bool atMostTwoNumbers(std::string_view params) {
    std::size_t separators = 0;
    for (char c : params) separators += (c == ';');
    return separators <= 1;
}

bool isPrintableAscii(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// The mouse reports whose button and coordinates follow Esc [ and a final byte as fields of
// their own instead of as parameters: Esc [ M button column row (X10 and normal tracking), and
// the two reports that end xterm's highlight tracking, Esc [ t column row and Esc [ T with three
// pairs. 0 for every other final.
int mouseFieldsAfter(std::uint8_t final) {
    switch (final) {
    case 'M': return 3;
    case 't': return 2;
    case 'T': return 6;
    default: return 0;
    }
}

// How many continuation bytes a UTF-8 lead byte announces; 0 for any other byte.
int continuationsAfter(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 1;
    if (b >= 0xE0 && b <= 0xEF) return 2;
    return b >= 0xF0 && b <= 0xF4 ? 3 : 0;
}

// By the count of continuation bytes, the smallest code point a character may carry: a smaller
// one is overlong.
constexpr char32_t SmallestCodePoint[] = {0, 0x80, 0x800, 0x10000};

} // namespace

void KeyDecoder::feed(std::string_view bytes, double now, std::deque<Key>& out) {
    // An Esc whose time ran out before these bytes came is the Esc key, even when the caller
    // did not get round to calling expire().
    expire(now, out);
    for (char c : bytes) byte(static_cast<std::uint8_t>(c), now, out);
}

double KeyDecoder::deadline() const {
    return state_ == State::Escape ? escAt_ + EscTimeout : Forever;
}

void KeyDecoder::expire(double now, std::deque<Key>& out) {
    if (state_ != State::Escape || now < deadline()) return;
    out.push_back(characterKey(code::Esc));
    reset();
}

void KeyDecoder::byte(std::uint8_t b, double now, std::deque<Key>& out) {
    switch (state_) {
    case State::Ground: ground(b, now, out); break;
    case State::Utf8: utf8(b, now, out); break;
    case State::Escape: escape(b, now, out); break;
    case State::Sequence: sequence(b, now, out); break;
    case State::LinuxF: linuxF(b, now, out); break;
    case State::String: stringByte(b); break;
    case State::StringEsc:
        if (b == '\\') return reset();  // Esc \ is the ST
        stringByte(b);
        break;
    case State::Mouse: mouseField(b, now, out); break;
    }
}

void KeyDecoder::ground(std::uint8_t b, double now, std::deque<Key>& out) {
    dropChar_ = false;
    if (b == EscByte) return startEscape(now);
    // Backspace comes as DEL from most terminals and as BS from some and from Ctrl-H.
    if (b == 0x7F || b == 0x08) return out.push_back(characterKey(code::Backspace));
    if (b < 0x80) return out.push_back(characterKey(b));  // other controls and ASCII as they are
    if (introduceC1(b)) {
        rawC1_ = true;
        return;
    }
    // A stray continuation byte or a byte that never starts UTF-8 is ignored.
    if (const int more = continuationsAfter(b))
        startUtf8(b & (0x3F >> more), more, SmallestCodePoint[more]);
}

void KeyDecoder::startUtf8(std::uint8_t bits, int more, char32_t min) {
    state_ = State::Utf8;
    codePoint_ = bits;
    utf8Left_ = more;
    utf8Min_ = min;
}

void KeyDecoder::utf8(std::uint8_t b, double now, std::deque<Key>& out) {
    if ((b & 0xC0) != 0x80) {
        // The character was cut short: it is dropped, and this byte starts afresh.
        reset();
        return ground(b, now, out);
    }
    codePoint_ = (codePoint_ << 6) | (b & 0x3F);
    if (--utf8Left_ > 0) return;
    reset();
    const bool valid = codePoint_ >= utf8Min_ && codePoint_ <= 0x10FFFF &&
                       (codePoint_ < 0xD800 || codePoint_ > 0xDFFF);
    if (!valid || introduceC1(codePoint_) || dropChar_) return;
    const int code = unicodeToCp437(codePoint_);
    if (code >= 0) out.push_back(characterKey(static_cast<std::uint8_t>(code)));
}

void KeyDecoder::startEscape(double now) {
    state_ = State::Escape;
    escAt_ = now;
}

void KeyDecoder::escape(std::uint8_t b, double now, std::deque<Key>& out) {
    switch (b) {
    case EscByte:
        // Esc Esc: the first was the Esc key (pressed twice, or Alt with the next sequence).
        out.push_back(characterKey(code::Esc));
        return startEscape(now);
    default:
        break;
    }
    if (introduce(b)) return;
    reset();
    // Alt with a key sends Esc and the key's bytes: swallowed together, so Alt never types.
    if (b >= 0x80) {
        ground(b, now, out);
        dropChar_ = true;
    }
}

bool KeyDecoder::introduce(std::uint8_t final) {
    switch (final) {
    case '[':
    case 'O':
        state_ = State::Sequence;
        rawC1_ = false;
        intro_ = static_cast<char>(final);
        params_.clear();
        overlong_ = false;
        return true;
    case ']': case 'P': case '_': case '^': case 'X':
        state_ = State::String;
        utf8Left_ = 0;
        return true;
    default:
        return false;
    }
}

// A terminal set to 8-bit controls (S8C1T, which anyone who can write to it may send) starts
// its reports with the C1 form of Esc [, Esc ], Esc P and the rest: a raw byte, or the same
// code in UTF-8. Either starts what its 7-bit form does.
bool KeyDecoder::introduceC1(char32_t code) {
    return code >= 0x80 && code <= 0x9F && introduce(static_cast<std::uint8_t>(code - 0x40));
}

void KeyDecoder::sequence(std::uint8_t b, double now, std::deque<Key>& out) {
    if (!isPrintableAscii(b)) {
        // A control or non-ASCII byte cannot be part of a sequence: what came so far is
        // swallowed and this byte is read as itself.
        reset();
        return ground(b, now, out);
    }
    if (intro_ == '[' && params_.empty() && b == '[') {
        state_ = State::LinuxF;
        return;
    }
    if (intro_ == '[' && params_.empty()) {
        if (const int fields = mouseFieldsAfter(b)) {
            state_ = State::Mouse;
            mouseLeft_ = fields;
            mouseLead_ = false;
            mouseUtf8_ = !rawC1_;
            return;
        }
    }
    // rxvt ends its Shift forms in '$', which is an intermediate byte to ECMA-48: after a number
    // alone it is taken as the final, as no terminal's report has it there.
    const bool rxvtDollar = b == '$' && intro_ == '[' && !params_.empty() &&
                            params_.find_first_not_of("0123456789") == std::string::npos;
    if (b < 0x40 && !rxvtDollar) {
        // Only so much is kept; the rest is swallowed up to the final byte all the same.
        if (params_.size() < MaxParams) params_.push_back(static_cast<char>(b));
        else overlong_ = true;
        return;
    }
    reset();
    if (overlong_ || !atMostTwoNumbers(params_)) return;
    int number = firstNumber(params_);
    // Some terminals put the modifier straight after Esc O (Esc O 2 P for Shift-F1).
    if (intro_ == 'O' && number >= 0) number = 1;
    char final = static_cast<char>(b);
    if (final == '^' || final == '$') final = '~';
    const int scan = lookUp(intro_ == '[' ? Intro::Csi : Intro::Ss3, final, number);
    if (scan >= 0) out.push_back(extendedKey(static_cast<std::uint8_t>(scan)));
}

void KeyDecoder::linuxF(std::uint8_t b, double now, std::deque<Key>& out) {
    if (!isPrintableAscii(b)) {
        reset();
        return ground(b, now, out);
    }
    reset();
    const int scan = lookUp(Intro::Linux, static_cast<char>(b), 1);
    if (scan >= 0) out.push_back(extendedKey(static_cast<std::uint8_t>(scan)));
}

// One byte of a mouse report's fields. Each field is 32 plus the value (a column or row counts
// from 1), or 0 past the largest value the encoding holds; in the UTF-8 encoding (mode 1005) it
// is that code as a character, two bytes from 128 on: every column or row from 96. A lead byte
// followed by a continuation byte is therefore one field. In the plain encoding the same lead
// byte is a field of its own (a value of 162 to 191): followed by a value of 96 to 159 it reads
// as one UTF-8 field, and the report takes the byte after it as well, lost but never typed. A
// continuation byte after the last field's lead is never a key anyway (raw, it would be a C1
// control, and 0x90 or 0x9D would start a string). A terminal that starts its report with a raw C1 CSI does
// not send UTF-8, so its fields are single bytes, and its next report's CSI is no second byte.
// An Esc is never part of a field, since terminals send their fields as printable bytes (or 0):
// the report was cut short, and the Esc starts what comes next.
void KeyDecoder::mouseField(std::uint8_t b, double now, std::deque<Key>& out) {
    if (mouseLead_) {
        mouseLead_ = false;
        if ((b & 0xC0) == 0x80) {  // the lead's second byte: the field is whole
            if (mouseLeft_ == 0) reset();
            return;
        }
        if (mouseLeft_ == 0) {  // the lead was the last field, alone
            reset();
            return ground(b, now, out);
        }
    }
    if (b == EscByte) return startEscape(now);
    --mouseLeft_;
    if (mouseUtf8_ && b >= 0xC2 && b <= 0xDF) {
        mouseLead_ = true;
        return;
    }
    if (mouseLeft_ == 0) reset();
}

// A string's text can be anyone's: a window title that another user set, read back in a
// title report. So nothing in it is a key, however long it runs and whatever it holds, and
// none of it is kept. It ends at BEL or ST (Esc \), or where CAN or SUB abort it. An Esc
// followed by anything else stays inside: a terminal would end the string there, but no
// terminal sends that, and taking what follows for keys would let a title type them. (A stray
// Alt-], Alt-P, Alt-X, Alt-^ or Alt-_ thus holds the keys until Ctrl-G, Ctrl-X or Ctrl-Z.)
// The 8-bit ST is byte 0x9C, or U+009C in UTF-8; a 0x9C that continues a UTF-8 character of
// the text (the second byte of Ü) does not end it.
void KeyDecoder::stringByte(std::uint8_t b) {
    if (b == BelByte || b == CanByte || b == SubByte) return reset();
    state_ = b == EscByte ? State::StringEsc : State::String;
    if ((b & 0xC0) == 0x80) {
        const bool st = b == StByte && (utf8Left_ == 0 || codePoint_ == 0xC2);
        if (utf8Left_ > 0) --utf8Left_;
        codePoint_ = 0;
        if (st) reset();
        return;
    }
    codePoint_ = b;  // a lead byte is all that is kept, to tell U+009C
    utf8Left_ = continuationsAfter(b);
}

} // namespace quorl
