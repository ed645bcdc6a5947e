// The renderer checked through a libvterm screen: every cell's glyph, colours and blink against
// the console, for full frames, updates, centring, clipping, the cursor and the exit sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/box.h"
#include "core/program.h"
#include "screens/lock/lock_screen.h"
#include "platform/terminal/code_page.h"
#include "platform/terminal/colours.h"
#include "support/memory_platform.h"
#include "platform/terminal/terminal_writer.h"
#include "settings/settings.h"
#include "vterm_screen.h"

namespace quorl {
namespace {

// The PC colour to ANSI palette order, written out independently of the code under test.
constexpr int Ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Compares every terminal cell with what it must show: the console placed at (left, top) and
// blanks in the border colour around it. A blank's foreground cannot be seen and is not compared.
void expectShows(const VtScreen& vt, const Console& con, int cols, int rows, int left, int top) {
    int faults = 0;
    for (int y = 1; y <= rows && faults < 5; ++y) {
        for (int x = 1; x <= cols && faults < 5; ++x) {
            const auto got = vt.at(x, y);
            const int r = y - top, c = x - left;
            const bool inside = r >= 1 && r <= Console::Rows && c >= 1 && c <= Console::Cols;
            const Cell cell = inside ? con.at(r, c) : Cell{32, 0, std::uint8_t(con.border())};
            const bool blank = cell.ch == 0 || cell.ch == 32;
            const char32_t ch = blank ? U' ' : cp437ToUnicode(cell.ch);
            bool ok = got.ch == ch && got.bg == Ansi[cell.bg & 7];
            if (!blank) ok = ok && got.fg == Ansi[cell.fg & 15] && got.blink == (cell.fg >= 16);
            if (!ok) {
                ++faults;
                ADD_FAILURE() << "terminal cell (" << x << ", " << y << "): got U+" << std::hex
                              << unsigned(got.ch) << std::dec << " fg " << got.fg << " bg "
                              << got.bg << " blink " << got.blink << "; console code "
                              << int(cell.ch) << " fg " << int(cell.fg) << " bg "
                              << int(cell.bg);
            }
        }
    }
}

// A frame in several colours with blinking text, box glyphs and codes that are controls in ASCII.
Console framedScreen() {
    Console con;
    con.setColours(1, 7, 7);
    con.clear();
    drawBox(con, 1, 1, 78, 21);
    con.moveTo(2, 35);
    con.write("Quorl Ver-5");
    con.setColours(20, 1, 7);
    con.moveTo(10, 5);
    con.write("blinking red on blue");
    con.setColours(14, 0, 7);
    con.moveTo(12, 30);
    con.write(std::string("\x01\x02\x1b\x7f\x9b\xb2\xdb", 7));
    con.setColours(15, 12, 7);
    con.moveTo(25, 1);
    con.write(std::string(80, 'X'));  // the bottom-right cell must not scroll the terminal
    return con;
}

// Every code page 437 code, in a spread of colours.
Console allCodesScreen() {
    Console con;
    con.setColours(7, 0, 3);
    con.clear();
    for (int code = 0; code < 256; ++code) {
        con.setColours(code % 32, (code / 32) % 16, 3);
        con.moveTo(2 + code / 64, 1 + code % 64);
        con.write(std::string(1, static_cast<char>(code)));
    }
    return con;
}

Console defaultLockScreen() {
    MemoryPlatform mp;
    Program program(mp.platform);
    restoreDefaults(program.settings);
    paintLockedScreen(program);
    return mp.console;
}

TEST(Colours, SgrParametersTable) {
    struct Case {
        int fg, bg;
        ColourStyle style;
        const char* want;
    } cases[] = {
        {0, 0, ColourStyle::Aixterm, "0;30;40"},     {1, 7, ColourStyle::Aixterm, "0;34;47"},
        {4, 1, ColourStyle::Aixterm, "0;31;44"},     {3, 6, ColourStyle::Aixterm, "0;36;43"},
        {6, 3, ColourStyle::Aixterm, "0;33;46"},     {7, 2, ColourStyle::Aixterm, "0;37;42"},
        {8, 0, ColourStyle::Aixterm, "0;90;40"},     {9, 0, ColourStyle::Aixterm, "0;94;40"},
        {10, 5, ColourStyle::Aixterm, "0;92;45"},    {12, 4, ColourStyle::Aixterm, "0;91;41"},
        {14, 0, ColourStyle::Aixterm, "0;93;40"},    {15, 0, ColourStyle::Aixterm, "0;97;40"},
        {16, 0, ColourStyle::Aixterm, "0;5;30;40"},  {20, 7, ColourStyle::Aixterm, "0;5;31;47"},
        {31, 0, ColourStyle::Aixterm, "0;5;97;40"},  {7, 9, ColourStyle::Aixterm, "0;37;44"},
        {7, 15, ColourStyle::Aixterm, "0;37;47"},    {9, 12, ColourStyle::Aixterm, "0;94;41"},
        {1, 7, ColourStyle::Bold, "0;34;47"},        {9, 0, ColourStyle::Bold, "0;1;34;40"},
        {15, 1, ColourStyle::Bold, "0;1;37;44"},     {30, 0, ColourStyle::Bold, "0;5;1;33;40"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sgrParameters(c.fg, c.bg, c.style), c.want) << "fg " << c.fg << " bg " << c.bg;
    EXPECT_EQ(colourStyleFor("linux"), ColourStyle::Bold);
    EXPECT_EQ(colourStyleFor("xterm-256color"), ColourStyle::Aixterm);
    EXPECT_EQ(colourStyleFor(""), ColourStyle::Aixterm);
}

TEST(TerminalWriter, FullFrameShowsEveryCellWithoutScrolling) {
    const std::vector<Console> screens = {framedScreen(), allCodesScreen(), defaultLockScreen()};
    for (const Console& con : screens) {
        VtScreen vt(80, 25);
        TerminalWriter writer;
        vt.feed(writer.update(con, 80, 25));
        expectShows(vt, con, 80, 25, 0, 0);
        EXPECT_EQ(vt.linesScrolledOff(), 0);
        EXPECT_FALSE(vt.cursorVisible());
    }
}

// The upper half of code page 437 (codes 128..255) as Unicode code points, taken from Python's
// cp437 codec and written out here, so the table under test is never its own reference.
constexpr char32_t UpperHalf[128] = {
    199, 252, 233, 226, 228, 224, 229, 231,  // 128..135
    234, 235, 232, 239, 238, 236, 196, 197,  // 136..143
    201, 230, 198, 244, 246, 242, 251, 249,  // 144..151
    255, 214, 220, 162, 163, 165, 8359, 402,  // 152..159
    225, 237, 243, 250, 241, 209, 170, 186,  // 160..167
    191, 8976, 172, 189, 188, 161, 171, 187,  // 168..175
    9617, 9618, 9619, 9474, 9508, 9569, 9570, 9558,  // 176..183
    9557, 9571, 9553, 9559, 9565, 9564, 9563, 9488,  // 184..191
    9492, 9524, 9516, 9500, 9472, 9532, 9566, 9567,  // 192..199
    9562, 9556, 9577, 9574, 9568, 9552, 9580, 9575,  // 200..207
    9576, 9572, 9573, 9561, 9560, 9554, 9555, 9579,  // 208..215
    9578, 9496, 9484, 9608, 9604, 9612, 9616, 9600,  // 216..223
    945, 223, 915, 960, 931, 963, 181, 964,  // 224..231
    934, 920, 937, 948, 8734, 966, 949, 8745,  // 232..239
    8801, 177, 8805, 8804, 8992, 8993, 247, 8776,  // 240..247
    176, 8729, 183, 8730, 8319, 178, 9632, 160,  // 248..255
};

// What the user sees for each printable code: ASCII 32..126 as itself and the upper half as
// the codec gives it, through the renderer into a terminal screen and from the table alone.
TEST(TerminalWriter, EveryPrintableCodeShowsItsCodePageGlyph) {
    const Console con = allCodesScreen();
    VtScreen vt(80, 25);
    TerminalWriter writer;
    vt.feed(writer.update(con, 80, 25));
    for (int code = 32; code < 256; ++code) {
        if (code == 127) continue;
        const char32_t want = code < 127 ? char32_t(code) : UpperHalf[code - 128];
        EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(code)), want) << "code " << code;
        EXPECT_EQ(vt.at(1 + code % 64, 2 + code / 64).ch, want) << "code " << code;
    }
}

TEST(TerminalWriter, DefaultLockScreenFrameIsSmall) {
    TerminalWriter writer;
    const std::string frame = writer.update(defaultLockScreen(), 80, 25);
    RecordProperty("bytes", static_cast<int>(frame.size()));
    EXPECT_LT(frame.size(), 4096u);
    TerminalWriter wide;
    EXPECT_LT(wide.update(defaultLockScreen(), 200, 60).size(), 4096u + 60 * 16);
}

// The cells around the console are cleared by one erase, so neither the bytes nor the work of a
// frame grow with the terminal, up to the largest size a terminal can report (longer cursor
// addresses aside).
TEST(TerminalWriter, FrameCostDoesNotGrowWithTheTerminal) {
    const Console con = defaultLockScreen();
    TerminalWriter small;
    const std::size_t base = small.update(con, 80, 25).size();
    for (const auto& [cols, rows] : {std::pair{400, 150}, {30000, 30000}, {46341, 46341},
                                     {65535, 65535}, {65535, 1}, {1, 65535}}) {
        TerminalWriter writer;
        const std::string frame = writer.update(con, cols, rows);
        EXPECT_LT(frame.size(), base + 25 * 12) << cols << "x" << rows;
        EXPECT_EQ(writer.update(con, cols, rows), "") << cols << "x" << rows;
    }
}

TEST(TerminalWriter, UpdatesSendOnlyWhatChanged) {
    Console con = framedScreen();
    VtScreen vt(80, 25);
    TerminalWriter writer;
    vt.feed(writer.update(con, 80, 25));
    EXPECT_EQ(writer.update(con, 80, 25), "") << "nothing changed, nothing sent";

    con.setColours(4, 7, 7);
    con.moveTo(20, 40);
    con.write("!");
    const std::string one = writer.update(con, 80, 25);
    EXPECT_LT(one.size(), 24u) << "one cell";
    vt.feed(one);
    expectShows(vt, con, 80, 25, 0, 0);

    // A deterministic walk of writes, clears, colour changes and scrolls, each frame checked.
    unsigned state = 1;
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    for (int step = 0; step < 60; ++step) {
        con.setColours(int(next(32)), int(next(16)), 7);
        switch (next(6)) {
        case 0: con.clear(); break;
        case 1: con.moveTo(25, 1); con.endRow(); break;  // scrolls the console
        default:
            con.moveTo(int(next(25)) + 1, int(next(80)) + 1);
            con.write(std::string(next(90), static_cast<char>(next(256))));
        }
        vt.feed(writer.update(con, 80, 25));
        expectShows(vt, con, 80, 25, 0, 0);
        ASSERT_FALSE(HasFailure()) << "after step " << step;
    }
    EXPECT_EQ(vt.linesScrolledOff(), 0);
}

TEST(TerminalWriter, CentresInLargerTerminalsWithTheBorderAround) {
    struct Case {
        int cols, rows, left, top;
    } cases[] = {{80, 25, 0, 0}, {81, 26, 0, 0}, {100, 30, 10, 2}, {131, 50, 25, 12}};
    for (const auto& c : cases) {
        Console con = framedScreen();
        con.setColours(1, 7, 4);
        VtScreen vt(c.cols, c.rows);
        TerminalWriter writer;
        vt.feed(writer.update(con, c.cols, c.rows));
        expectShows(vt, con, c.cols, c.rows, c.left, c.top);
        con.setColours(1, 7, 2);  // a new border colour repaints the border
        vt.feed(writer.update(con, c.cols, c.rows));
        expectShows(vt, con, c.cols, c.rows, c.left, c.top);
        EXPECT_EQ(vt.linesScrolledOff(), 0);
    }
}

TEST(TerminalWriter, ClipsInSmallerTerminalAndIsWholeAgainWhenLarger) {
    Console con = allCodesScreen();
    VtScreen vt(80, 25);
    TerminalWriter writer;
    vt.feed(writer.update(con, 80, 25));
    struct Size {
        int cols, rows, left, top;
    } sizes[] = {{70, 20, 0, 0}, {40, 10, 0, 0}, {79, 25, 0, 0}, {80, 24, 0, 0},
                 {90, 24, 5, 0}, {70, 30, 0, 2}, {80, 25, 0, 0}, {90, 27, 5, 1}};
    for (const auto& s : sizes) {
        vt.resize(s.cols, s.rows);  // libvterm itself may push rows off as it shrinks
        const int scrolledByResize = vt.linesScrolledOff();
        con.moveTo(13, 1);
        con.write("changed while resizing " + std::to_string(s.cols));
        vt.feed(writer.update(con, s.cols, s.rows));
        expectShows(vt, con, s.cols, s.rows, s.left, s.top);
        EXPECT_EQ(vt.linesScrolledOff(), scrolledByResize) << s.cols << "x" << s.rows;
    }
}

// Each byte the writer sends is part of an escape sequence it starts itself or of a printable
// UTF-8 character: no text byte reaches the terminal as a C0 or C1 control.
TEST(TerminalWriter, TextBytesNeverReachTheTerminalAsControls) {
    const Console con = allCodesScreen();
    TerminalWriter writer;
    const std::string out = writer.update(con, 80, 25);
    std::size_t i = 0;
    while (i < out.size()) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b == 0x1b) {
            ASSERT_LT(i + 1, out.size());
            ASSERT_EQ(out[i + 1], '[') << "at " << i;
            std::size_t j = i + 2;
            while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) ||
                                      out[j] == ';' || out[j] == '?'))
                ++j;
            ASSERT_LT(j, out.size());
            ASSERT_NE(std::string("HCXJmhl").find(out[j]), std::string::npos) << "at " << j;
            i = j + 1;
            continue;
        }
        ASSERT_GE(b, 0x20) << "control byte at " << i;
        ASSERT_NE(b, 0x7f) << "DEL at " << i;
        char32_t cp = b;
        int more = 0;
        if (b >= 0xf0) cp = b & 0x07, more = 3;
        else if (b >= 0xe0) cp = b & 0x0f, more = 2;
        else if (b >= 0xc0) cp = b & 0x1f, more = 1;
        else ASSERT_LT(b, 0x80) << "stray continuation byte at " << i;
        for (int k = 1; k <= more; ++k) {
            ASSERT_LT(i + k, out.size());
            cp = (cp << 6) | (static_cast<unsigned char>(out[i + k]) & 0x3f);
        }
        ASSERT_FALSE(cp >= 0x80 && cp < 0xa0) << "C1 control at " << i;
        i += 1 + more;
    }
}

TEST(TerminalWriter, CursorShownOnlyWhileTheConsoleShowsIt) {
    struct Case {
        int row, col, writeLength;  // cursor after moving there and writing that many characters
        int cols, rows, wantX, wantY;
        bool wantVisible;
    } cases[] = {
        {5, 10, 0, 80, 25, 10, 5, true},   {5, 71, 10, 80, 25, 1, 6, true},
        {25, 71, 10, 80, 25, 80, 25, true}, {5, 10, 3, 100, 30, 23, 7, true},
        {24, 1, 0, 80, 20, 0, 0, false},   // clipped off the bottom: hidden
    };
    for (const auto& c : cases) {
        Console con = framedScreen();
        VtScreen vt(c.cols, c.rows);
        TerminalWriter writer;
        vt.feed(writer.update(con, c.cols, c.rows));
        EXPECT_FALSE(vt.cursorVisible());
        con.moveTo(c.row, c.col);
        con.write(std::string(c.writeLength, 'a'));
        con.setCursorVisible(true);
        vt.feed(writer.update(con, c.cols, c.rows));
        EXPECT_EQ(vt.cursorVisible(), c.wantVisible) << c.row << "," << c.col;
        if (c.wantVisible) {
            EXPECT_EQ(vt.cursorX(), c.wantX) << c.row << "," << c.col;
            EXPECT_EQ(vt.cursorY(), c.wantY) << c.row << "," << c.col;
        }
        con.setCursorVisible(false);
        vt.feed(writer.update(con, c.cols, c.rows));
        EXPECT_FALSE(vt.cursorVisible());
        // Hidden, it waits at the top left, so a terminal that shrinks pushes nothing above it
        // into the scrollback.
        EXPECT_EQ(vt.cursorX(), 1);
        EXPECT_EQ(vt.cursorY(), 1);
    }
}

TEST(TerminalWriter, ExitSequenceLeavesTheCursorClearOfTheDrawing) {
    struct Case {
        const char* what;
        int cursorRow, cursorCol;
        bool textOnRow;
        int cols, rows, wantX, wantY, wantScrolled;
    } cases[] = {
        {"cleared screen", 1, 1, false, 80, 25, 1, 1, 0},
        {"empty row", 10, 30, false, 80, 25, 30, 10, 0},
        {"text on the row", 22, 30, true, 80, 25, 1, 23, 0},
        {"row filled to the end", 22, 81, true, 80, 25, 1, 23, 0},
        {"bottom row with text", 25, 5, true, 80, 25, 1, 25, 1},
        {"centred", 22, 30, true, 100, 30, 1, 25, 0},
    };
    for (const auto& c : cases) {
        Console con;
        con.setColours(1, 7, 7);
        con.clear();
        if (c.textOnRow) {
            con.moveTo(c.cursorRow, 1);
            con.write("Press any key to continue ");
        }
        if (c.cursorCol > 80) {
            con.moveTo(c.cursorRow, 71);
            con.write("0123456789");
        } else {
            con.moveTo(c.cursorRow, c.cursorCol);
        }
        VtScreen vt(c.cols, c.rows);
        TerminalWriter writer;
        vt.feed(writer.update(con, c.cols, c.rows));
        vt.feed(TerminalWriter::exitSequence(con, c.cols, c.rows));
        EXPECT_EQ(vt.cursorX(), c.wantX) << c.what;
        EXPECT_EQ(vt.cursorY(), c.wantY) << c.what;
        EXPECT_TRUE(vt.cursorVisible()) << c.what;
        EXPECT_EQ(vt.linesScrolledOff(), c.wantScrolled) << c.what;
        vt.feed("z");  // the shell's first character: attributes are back to the default
        EXPECT_EQ(vt.at(c.wantX, c.wantY).fg, -1) << c.what;
        EXPECT_EQ(vt.at(c.wantX, c.wantY).bg, -1) << c.what;
    }
}

} // namespace
} // namespace quorl
