// The record reader shared by every text file the program reads: quoting, terminators, the
// 255-character limit and the end-of-file mark.
#include "platform/error.h"
#include "platform/platform.h"

namespace quorl {

namespace {
constexpr int EofMark = 26;
constexpr std::size_t MaxRecord = 255;

bool isTerminator(int b) { return b == ',' || b == '\r' || b == '\n'; }
} // namespace

bool FileChannel::atEnd() {
    const int b = peekByte();
    return b < 0 || b == EofMark;
}

std::string FileChannel::readRecord() {
    while (peekByte() == ' ') getByte();

    auto consumeTerminator = [this] {
        const int b = peekByte();
        if (b == ',') {
            getByte();
        } else if (b == '\r') {
            getByte();
            while (peekByte() == '\n') getByte();
        } else if (b == '\n') {
            getByte();
            const int next = peekByte();
            if (next == '\r' || next == '\n') getByte();
            while (peekByte() == '\n') getByte();
        }
    };

    std::string text;
    if (peekByte() == '"') {
        getByte();
        for (;;) {
            if (text.size() == MaxRecord) return text;
            if (atEnd()) throw ProgramError("record not closed");
            const int b = getByte();
            if (b == '"') break;
            text.push_back(static_cast<char>(b));
        }
        while (peekByte() == ' ' || peekByte() == '\t') getByte();
        if (isTerminator(peekByte())) consumeTerminator();
        return text;
    }
    for (;;) {
        if (text.size() == MaxRecord) return text;
        if (atEnd()) throw ProgramError("record not ended");
        if (isTerminator(peekByte())) break;
        text.push_back(static_cast<char>(getByte()));
    }
    consumeTerminator();
    return text;
}

Key waitKey(Keyboard& keyboard) {
    for (;;) {
        Key k = keyboard.poll();
        if (!k.empty()) return k;
        keyboard.waitForKey(Forever);
    }
}

} // namespace quorl
