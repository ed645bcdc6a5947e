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

namespace {

// One record's reading: every byte taken counts against the budget.
class RecordReader {
public:
    RecordReader(FileChannel& file, std::size_t& budget) : file_(file), budget_(budget) {}

    std::string record() {
        while (file_.peekByte() == ' ') take();
        return file_.peekByte() == '"' ? quoted() : plain();
    }

private:
    int take() {
        if (budget_ == 0) throw ProgramError("file too long");
        --budget_;
        return file_.getByte();
    }

    // A comma, or a line end of CR, LF, CR LF or LF CR, with the empty lines after it.
    void skipTerminator() {
        const int b = file_.peekByte();
        if (b == ',') {
            take();
        } else if (b == '\r') {
            take();
            while (file_.peekByte() == '\n') take();
        } else if (b == '\n') {
            take();
            const int next = file_.peekByte();
            if (next == '\r' || next == '\n') take();
            while (file_.peekByte() == '\n') take();
        }
    }

    // A record of the full 255 characters still ends at what ends it (its closing quote, its
    // terminator), as the editor's longest answers are saved; only a 256th character begins
    // the next record.
    std::string quoted() {
        take();
        std::string text;
        for (;;) {
            if (file_.peekByte() == '"') {
                take();
                break;
            }
            if (text.size() == MaxRecord) return text;
            if (file_.atEnd()) throw ProgramError("record not closed");
            text.push_back(static_cast<char>(take()));
        }
        while (file_.peekByte() == ' ' || file_.peekByte() == '\t') take();
        skipTerminator();
        return text;
    }

    std::string plain() {
        std::string text;
        while (!isTerminator(file_.peekByte())) {
            if (text.size() == MaxRecord) return text;
            if (file_.atEnd()) throw ProgramError("record not ended");
            text.push_back(static_cast<char>(take()));
        }
        skipTerminator();
        return text;
    }

    FileChannel& file_;
    std::size_t& budget_;
};

} // namespace

std::string FileChannel::readRecord(std::size_t& budget) {
    return RecordReader(*this, budget).record();
}

} // namespace quorl
