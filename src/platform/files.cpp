// The record reader shared by every text file the program reads: quoting, terminators, the
// 255-character limit, the end-of-file mark and the bound on the bytes read.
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

std::string FileChannel::readRecord(std::size_t& budget) {
    auto take = [this, &budget] {
        if (budget == 0) throw ProgramError("file too long");
        --budget;
        return getByte();
    };
    while (peekByte() == ' ') take();

    auto consumeTerminator = [this, &take] {
        const int b = peekByte();
        if (b == ',') {
            take();
        } else if (b == '\r') {
            take();
            while (peekByte() == '\n') take();
        } else if (b == '\n') {
            take();
            const int next = peekByte();
            if (next == '\r' || next == '\n') take();
            while (peekByte() == '\n') take();
        }
    };

    // A record of the full 255 characters still ends at what ends it (its closing quote, its
    // terminator), as the editor's longest answers are saved; only a 256th character begins
    // the next record.
    std::string text;
    if (peekByte() == '"') {
        take();
        for (;;) {
            if (peekByte() == '"') {
                take();
                break;
            }
            if (text.size() == MaxRecord) return text;
            if (atEnd()) throw ProgramError("record not closed");
            text.push_back(static_cast<char>(take()));
        }
        while (peekByte() == ' ' || peekByte() == '\t') take();
        if (isTerminator(peekByte())) consumeTerminator();
        return text;
    }
    for (;;) {
        if (isTerminator(peekByte())) break;
        if (text.size() == MaxRecord) return text;
        if (atEnd()) throw ProgramError("record not ended");
        text.push_back(static_cast<char>(take()));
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
