// Runs a screen on the in-memory platform and turns the resulting console into SVG: backgrounds
// as rectangles, frames and blocks as shapes, everything else as text.
#include "screen_svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/driver.h"
#include "platform/terminal/code_page.h"
#include "support/memory_platform.h"

namespace quorl::docs {
namespace {

constexpr int CellW = 10, CellH = 20;  // the VGA's 9x16 cell, rounded for clean lines
constexpr int Margin = 20;             // the border the PC draws round the text area
constexpr double Gap = 2;     // a double line's strokes lie this far either side of the centre
constexpr double Stroke = 2;  // the width of every line stroke

// ---- running the screens ----

void runUntilItWaits(MemoryPlatform& machine, double limit) {
    machine.clock.limit = limit;
    try {
        runProgram(machine.platform);
    } catch (const SimulationEnd&) {
        // The screen is up and the program waits for ever (or plays the alarm): picture time.
    }
}

// ---- line characters ----

// Weight of each arm of a line character: 0 none, 1 single, 2 double.
struct Arms {
    int up = 0, down = 0, left = 0, right = 0;
};

std::optional<Arms> lineArms(std::uint8_t code) {
    // Codes 179..218 of code page 437, as up, down, left, right.
    static constexpr std::array<std::array<int, 4>, 40> table{{
        {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0},
        {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},
        {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1},
        {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},
        {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},
        {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},
        {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},
    }};
    if (code < 179 || code > 218) return std::nullopt;
    const auto& a = table[code - 179];
    return Arms{a[0], a[1], a[2], a[3]};
}

// Where one stroke of an arm stops, as a distance short of the cell's centre (negative: past it),
// so that double lines meet at corners and junctions the way the PC's glyphs do.
double strokeStop(int weight, int sameSide, int otherSide, int opposite) {
    const int across = std::max(sameSide, otherSide);
    if (weight == 2) {
        if (across < 2) return 0;               // meets a single line (or nothing) at the centre
        return sameSide == 2 ? Gap : -Gap;      // inner stroke stops, outer stroke turns the corner
    }
    if (across < 2 || opposite > 0) return 0;   // a single line through a crossing
    return sameSide == 2 && otherSide == 2 ? Gap : -Gap;  // meets the near or the far stroke
}

struct Rect {
    double x, y, w, h;
};

void addRect(std::string& out, const Rect& r, const char* extra = "") {
    char buf[200];
    std::snprintf(buf, sizeof buf, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"%s/>", r.x,
                  r.y, r.w, r.h, extra);
    out += buf;
}

// The strokes of one arm in a cell at (0, 0); `sign` -1 is the arm up or left of the centre.
void armStrokes(std::vector<Rect>& out, bool vertical, int sign, int weight, int sideA, int sideB,
                int opposite) {
    const double cx = CellW / 2.0, cy = CellH / 2.0, half = Stroke / 2;
    const int offsets = weight == 2 ? 2 : 1;
    for (int i = 0; i < offsets; ++i) {
        const int side = weight == 2 ? (i == 0 ? -1 : 1) : 0;  // -1: left/up stroke
        const double stop = weight == 2 ? strokeStop(2, side < 0 ? sideA : sideB,
                                                     side < 0 ? sideB : sideA, opposite)
                                        : strokeStop(1, sideA, sideB, opposite);
        const double at = side * Gap;
        if (vertical) {
            const double inner = cy + sign * stop - sign * half;
            const double edge = sign < 0 ? 0 : CellH;
            out.push_back({cx + at - half, std::min(inner, edge), Stroke, std::abs(edge - inner)});
        } else {
            const double inner = cx + sign * stop - sign * half;
            const double edge = sign < 0 ? 0 : CellW;
            out.push_back({std::min(inner, edge), cy + at - half, std::abs(edge - inner), Stroke});
        }
    }
}

std::vector<Rect> lineStrokes(const Arms& a) {
    std::vector<Rect> strokes;
    if (a.up) armStrokes(strokes, true, -1, a.up, a.left, a.right, a.down);
    if (a.down) armStrokes(strokes, true, +1, a.down, a.left, a.right, a.up);
    if (a.left) armStrokes(strokes, false, -1, a.left, a.up, a.down, a.right);
    if (a.right) armStrokes(strokes, false, +1, a.right, a.up, a.down, a.left);
    return strokes;
}

// ---- block characters ----

// The block characters as one rectangle in a cell at (0, 0); the shades as the foreground laid
// over the background at a quarter, half and three quarters.
struct Block {
    Rect rect;
    double opacity = 1;
};

std::optional<Block> blockShape(std::uint8_t code) {
    constexpr double W = CellW, H = CellH;
    switch (code) {
    case 176: return Block{{0, 0, W, H}, 0.25};
    case 177: return Block{{0, 0, W, H}, 0.5};
    case 178: return Block{{0, 0, W, H}, 0.75};
    case 219: return Block{{0, 0, W, H}};
    case 220: return Block{{0, H / 2, W, H / 2}};
    case 221: return Block{{0, 0, W / 2, H}};
    case 222: return Block{{W / 2, 0, W / 2, H}};
    case 223: return Block{{0, 0, W, H / 2}};
    default: return std::nullopt;
    }
}

bool drawnAsShape(std::uint8_t code) { return lineArms(code) || blockShape(code); }

// The shape of a line or block character in a cell at (0, 0); it takes its colour from the use.
std::string shapeDefinition(std::uint8_t code) {
    std::string out = "<g id=\"cp437-" + std::to_string(code) + "\">";
    if (const auto arms = lineArms(code)) {
        for (const Rect& s : lineStrokes(*arms)) addRect(out, s);
    } else if (const auto block = blockShape(code)) {
        char extra[40] = "";
        if (block->opacity < 1)
            std::snprintf(extra, sizeof extra, " fill-opacity=\"%g\"", block->opacity);
        addRect(out, block->rect, extra);
    }
    return out + "</g>";
}

// ---- cells ----

std::string blinkClass(const Cell& cell) { return cell.fg >= 16 ? " class=\"b\"" : ""; }

std::string foreground(const Cell& cell) { return vgaColour(cell.fg & 15); }

std::string fillOf(const std::string& colour) { return " fill=\"" + colour + "\""; }

void appendEscaped(std::string& out, std::uint8_t code) {
    switch (code) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += cp437ToUtf8(code);
    }
}

void drawBackgrounds(std::string& out, const Console& con) {
    for (int r = 1; r <= Console::Rows; ++r) {
        for (int c = 1; c <= Console::Cols;) {
            int end = c;
            while (end <= Console::Cols && con.at(r, end).bg == con.at(r, c).bg) ++end;
            addRect(out, {double((c - 1) * CellW), double((r - 1) * CellH),
                          double((end - c) * CellW), double(CellH)},
                    fillOf(vgaColour(con.at(r, c).bg)).c_str());
            c = end;
        }
    }
}

// Defines each line and block character the screen holds once, then places it in its cells.
void drawShapes(std::string& out, const Console& con) {
    std::array<bool, 256> used{};
    std::string uses;
    for (int r = 1; r <= Console::Rows; ++r)
        for (int c = 1; c <= Console::Cols; ++c) {
            const Cell& cell = con.at(r, c);
            if (!drawnAsShape(cell.ch)) continue;
            used[cell.ch] = true;
            char buf[160];
            std::snprintf(buf, sizeof buf, "<use href=\"#cp437-%d\" x=\"%d\" y=\"%d\"%s%s/>",
                          cell.ch, (c - 1) * CellW, (r - 1) * CellH,
                          fillOf(foreground(cell)).c_str(), blinkClass(cell).c_str());
            uses += buf;
        }
    out += "<defs>";
    for (int code = 0; code < 256; ++code)
        if (used[code]) out += shapeDefinition(static_cast<std::uint8_t>(code));
    out += "</defs>\n<g shape-rendering=\"crispEdges\">" + uses + "</g>";
}

bool isText(const Cell& cell) { return !drawnAsShape(cell.ch); }
// Blanks, code 0 and the non-breaking blank 255 show nothing but their background.
bool isVisible(const Cell& cell) { return cell.ch != 32 && cell.ch != 0 && cell.ch != 255; }

// The last visible cell of the run of text in one colour that starts at (row, col); blanks in
// between belong to the run, so a title stays one searchable text.
int textRunEnd(const Console& con, int row, int col) {
    const int fg = con.at(row, col).fg;
    int last = col;
    for (int c = col; c <= Console::Cols && isText(con.at(row, c)); ++c) {
        if (!isVisible(con.at(row, c))) continue;
        if (con.at(row, c).fg != fg) break;
        last = c;
    }
    return last;
}

void drawTextRun(std::string& out, const Console& con, int row, int col, int last) {
    const Cell& first = con.at(row, col);
    char head[200];
    std::snprintf(head, sizeof head,
                  "<text x=\"%d\" y=\"%d\" textLength=\"%d\" "
                  "lengthAdjust=\"spacingAndGlyphs\"%s%s>",
                  (col - 1) * CellW, (row - 1) * CellH + 15, (last - col + 1) * CellW,
                  fillOf(foreground(first)).c_str(), blinkClass(first).c_str());
    out += head;
    for (int c = col; c <= last; ++c) appendEscaped(out, con.at(row, c).ch);
    out += "</text>";
}

void drawText(std::string& out, const Console& con) {
    for (int r = 1; r <= Console::Rows; ++r)
        for (int c = 1; c <= Console::Cols; ++c) {
            if (!isText(con.at(r, c)) || !isVisible(con.at(r, c))) continue;
            const int last = textRunEnd(con, r, c);
            drawTextRun(out, con, r, c, last);
            c = last;
        }
}

// The PC's underline cursor, in the colour of the cell it stands on.
void drawCursor(std::string& out, const Console& con) {
    if (!con.cursorVisible()) return;
    const int row = con.row(), col = std::min(con.col(), Console::Cols);
    const Rect underline{double((col - 1) * CellW), double(row * CellH - 4), double(CellW), 2};
    addRect(out, underline,
            (fillOf(foreground(con.at(row, col))) + " class=\"c\"").c_str());
}

} // namespace

std::optional<Shot> shotNamed(std::string_view name) {
    if (name == "lock") return Shot::Lock;
    if (name == "alarm") return Shot::Alarm;
    if (name == "menu") return Shot::Menu;
    return std::nullopt;
}

Console renderShot(Shot shot) {
    MemoryPlatform machine;
    machine.clock.start = LocalTime{5, 3, 2026, 9, 30, 0, 9 * 3600 + 30 * 60};
    switch (shot) {
    case Shot::Lock:
        runUntilItWaits(machine, 10);  // well before the idle prompt at two minutes
        break;
    case Shot::Alarm:
        machine.keyboard.typeText("xxx", 1);  // three wrong keys with the default settings
        runUntilItWaits(machine, 4);          // a few runs of the tune: "SAFETY ON" is up
        break;
    case Shot::Menu:
        machine.keyboard.typeText("qwy", 1);  // the default unlock keys, then y for the editor
        runUntilItWaits(machine, 10);
        break;
    }
    return machine.console;
}

std::string vgaColour(int pcColour) {
    static constexpr const char* palette[16] = {
        "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
        "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
    };
    return palette[pcColour & 15];
}

std::string consoleSvg(const Console& con, std::string_view title) {
    const int width = Console::Cols * CellW + 2 * Margin;
    const int height = Console::Rows * CellH + 2 * Margin;
    std::string out;
    char head[400];
    std::snprintf(head, sizeof head,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\" role=\"img\">\n",
                  width, height, width, height);
    out += head;
    out += "<title>" + std::string(title) + "</title>\n";
    // The VGA blinks characters every 32 frames at 70 Hz and the cursor twice as fast.
    out += "<style>text{font-family:'DejaVu Sans Mono',Consolas,Menlo,monospace;font-size:17px;"
           "white-space:pre}"
           ".b{animation:blink .914s step-end infinite}.c{animation:blink .457s step-end infinite}"
           "@keyframes blink{50%{opacity:0}}</style>\n";
    addRect(out, {0, 0, double(width), double(height)}, fillOf(vgaColour(con.border())).c_str());
    out += "\n<g transform=\"translate(" + std::to_string(Margin) + "," + std::to_string(Margin) +
           ")\">\n<g>";
    drawBackgrounds(out, con);
    out += "</g>\n";
    drawShapes(out, con);
    out += "\n<g xml:space=\"preserve\">";
    drawText(out, con);
    out += "</g>\n";
    drawCursor(out, con);
    out += "</g>\n</svg>\n";
    return out;
}

} // namespace quorl::docs
