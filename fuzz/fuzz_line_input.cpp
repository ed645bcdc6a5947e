// Fuzz target: reading typed lines from arbitrary key sequences, anywhere on the screen: never
// more than 255 characters, the cursor always on the screen, the editing keys as documented,
// and no refusal from the console.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error.h"
#include "screens/editor/line_input.h"
#include "support/memory_platform.h"

namespace {

using namespace quorl;

[[noreturn]] void failure(const char* what) {
    std::fprintf(stderr, "line input: %s\n", what);
    std::abort();
}

void checkCursor(const Console& con) {
    if (con.row() < 1 || con.row() > Console::Rows || con.col() < 1 || con.col() > Console::Cols + 1)
        failure("cursor off the screen");
}

// Checks the console at every poll, so a cursor that strays between keys is caught too.
class WatchedKeyboard : public Keyboard {
public:
    WatchedKeyboard(Keyboard& inner, const Console& con) : inner_(inner), con_(con) {}
    Key presentAndPoll() override {
        checkCursor(con_);
        return inner_.presentAndPoll();
    }
    bool waitForKey(double deadline) override { return inner_.waitForKey(deadline); }

private:
    Keyboard& inner_;
    const Console& con_;
};

// The line the documented editing rules give for one line's keys.
std::string modelLine(const std::vector<Key>& keys) {
    std::string line;
    for (const Key& k : keys) {
        if (k == characterKey(code::Backspace) || k == extendedKey(scan::Left)) {
            if (!line.empty()) line.pop_back();
        } else if (k == characterKey(code::Esc)) {
            line.clear();
        } else if (isAtOrAboveBlank(k) && line.size() < MaxLineLength) {
            line += k;
        }
    }
    return line;
}

// Byte 0 introduces an extended key (the next byte its scan code); byte 13 ends a line.
std::vector<std::vector<Key>> keyLines(FuzzedDataProvider& in) {
    std::vector<std::vector<Key>> lines(1);
    while (in.remaining_bytes() > 0) {
        const auto b = in.ConsumeIntegral<std::uint8_t>();
        // Long lines are what the limit is about; let a byte stand for a run of one key.
        const Key key = b == 0 ? extendedKey(in.ConsumeIntegral<std::uint8_t>()) : characterKey(b);
        const int repeat = b >= 0xF0 ? in.ConsumeIntegralInRange<int>(1, 300) : 1;
        for (int i = 0; i < repeat; ++i) lines.back().push_back(key);
        if (key == characterKey(code::Enter)) lines.emplace_back();
    }
    lines.pop_back();  // keys after the last Enter are never read
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    MemoryPlatform io;
    io.console.moveTo(in.ConsumeIntegralInRange<int>(1, 25), in.ConsumeIntegralInRange<int>(1, 80));
    const std::string prompt = in.ConsumeRandomLengthString(90);
    const auto lines = keyLines(in);
    for (const auto& line : lines)
        for (const Key& k : line) io.keyboard.type(k);
    WatchedKeyboard keyboard(io.keyboard, io.console);
    for (const auto& keys : lines) {
        std::string got;
        try {
            got = readLine(io.console, keyboard, prompt);
        } catch (const ProgramError&) {
            failure("readLine raised the program-wide error");
        }
        checkCursor(io.console);
        if (got.size() > MaxLineLength) failure("more than 255 characters");
        if (got != modelLine(keys)) failure("line differs from the editing rules");
        if (io.console.col() != 1) failure("Enter did not move the cursor to column 1");
        if (io.console.cursorVisible()) failure("cursor left visible after the line");
    }
    return 0;
}
