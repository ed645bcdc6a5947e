// The settings menu: the ten message lines in their box, the colour chart, the option list, and
// the dispatch on the number typed, compared as the single-precision value it was read as.
#include <array>

#include "core/box.h"
#include "text/text.h"
#include "screens/editor/screens.h"
#include "core/settings_shown.h"

namespace quorl {

namespace {

constexpr char FullBlock = static_cast<char>(219), DarkShade = static_cast<char>(178);

struct OptionRow {
    int row;
    const char* number;
    const char* text;
};

constexpr std::array<OptionRow, 7> Options = {{
    {15, "11", "Change Timer setting"},
    {16, "12", "Change Keycodes"},
    {17, "13", "Timer On/Off"},
    {18, "14", "Change Terminate Message"},
    {19, "15", "Change Foreground Colour"},
    {20, "16", "Change Background Colour"},
    {21, "17", "Quit"},
}};

void paintMessageList(Program& program) {
    Console& con = program.io.console;
    for (int n = slot::firstMessageLine; n <= slot::lastMessageLine; ++n) {
        con.moveTo(n + 2, 24);
        con.write(numberText(static_cast<float>(n)) + " ");
        con.nextZone();
        con.write(program.settings[n]);
        con.endRow();
    }
}

// " 0  " .. " 15 " and seven blocks, each row in the colour it names: on light grey, except
// colour 7 on black; colour 15's background 15 shows as light grey too.
std::string chartText(int colour) {
    std::string number = std::to_string(colour);
    number.resize(3, ' ');
    return " " + number + std::string(7, colour == 0 ? FullBlock : DarkShade);
}

void paintColourChart(Console& con) {
    for (int colour = 0; colour <= 15; ++colour) {
        const int background = colour == 7 ? 0 : colour == 15 ? 15 : 7;
        con.moveTo(colour + 3, 3);
        con.setColours(colour, background, con.border());
        con.write(chartText(colour));
        con.endRow();
    }
}

void paintOptions(Console& con) {
    for (const OptionRow& option : Options) {
        con.moveTo(option.row, 25);
        con.write(option.number);
        con.nextZone();
        con.write(option.text);
        con.endRow();
    }
}

void paintMenu(Program& program) {
    Console& con = program.io.console;
    applyConfiguredColours(program.settings, con);
    con.clear();
    con.write("Hi... What do you want to Change");
    con.endRow();
    drawBox(con, 2, 22, 41, 10);
    paintMessageList(program);
    paintColourChart(con);
    applyConfiguredColours(program.settings, con);
    paintOptions(con);
}

} // namespace

Step menuDestination(float choice) {
    if (choice >= 18 || choice < 1) return Step::SettingsMenu;
    if (choice > 0 && choice <= 10) return Step::EditMessageLine;
    if (choice == 11) return Step::EditTimerSeconds;
    if (choice == 12) return Step::EditKeyCodes;
    if (choice == 13) return Step::EditTimerSwitch;
    if (choice == 14) return Step::EditTerminateStrings;
    if (choice == 15) return Step::EditForegroundColour;
    if (choice == 16) return Step::EditBackgroundColour;
    if (choice == 17) return Step::PreviewAndConfirm;
    return Step::TerminatePreview;
}

int chosenMessageLine(float choice) { return roundToInt(choice); }

Step showSettingsMenu(Program& program) {
    paintMenu(program);
    program.io.console.moveTo(22, 5);
    program.menuChoice = numericValue(askAnswer(program, "Enter a number and Press Return "));
    const Step next = menuDestination(program.menuChoice);
    // "Quit" clears the screen before the preview paints over it.
    if (next == Step::PreviewAndConfirm) program.io.console.clear();
    return next;
}

} // namespace quorl
