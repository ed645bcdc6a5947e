// Developer tool for the virtual-console tests: the cells the in-memory console holds after the
// given keys with the given quorl.dat, in the byte layout of the Linux console's /dev/vcsa, or
// with --border its border colour, which fills a larger console around them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/driver.h"
#include "settings/settings.h"
#include "support/memory_platform.h"

namespace {

// The attribute byte the VGA text mode (and so /dev/vcsa) holds for a cell: foreground in bits
// 0..3, background in 4..6, blink in 7.
unsigned char attributeOf(const quorl::Cell& cell) {
    const int blink = cell.fg >= 16 ? 0x80 : 0;
    return static_cast<unsigned char>(blink | (cell.bg & 7) << 4 | (cell.fg & 15));
}

std::string vcsaBytes(const quorl::Console& console) {
    std::string out;
    for (int row = 1; row <= quorl::Console::Rows; ++row)
        for (int col = 1; col <= quorl::Console::Cols; ++col) {
            const quorl::Cell& cell = console.at(row, col);
            out += static_cast<char>(cell.ch);
            out += static_cast<char>(attributeOf(cell));
        }
    return out;
}

// Keys are given as text; "\e" in it stands for the Esc key, which a shell cannot pass plainly.
void typeKeys(quorl::ScriptedKeyboard& keyboard, const std::string& keys) {
    double at = 1;
    for (std::size_t i = 0; i < keys.size(); ++i, at += 0.5) {
        const bool esc = keys.compare(i, 2, "\\e") == 0;
        keyboard.type(quorl::characterKey(esc ? quorl::code::Esc
                                              : static_cast<std::uint8_t>(keys[i])), at);
        if (esc) ++i;
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool border = argc > 1 && std::string(argv[1]) == "--border";
    if (border) --argc, ++argv;
    if (argc != 6 && argc != 7) {
        std::fputs("usage: quorl-vt-cells [--border] SETTINGS_FILE DAY MONTH YEAR KEYS [SECONDS]\n",
                   stderr);
        return 2;
    }
    quorl::MemoryPlatform machine;
    std::ifstream settings(argv[1], std::ios::binary);
    if (settings)
        machine.files.files[quorl::SettingsFileName] =
            std::string(std::istreambuf_iterator<char>(settings), {});
    const int day = std::atoi(argv[2]), month = std::atoi(argv[3]), year = std::atoi(argv[4]);
    machine.clock.start = quorl::LocalTime{day, month, year, 9, 30, 0, 9 * 3600 + 30 * 60};
    typeKeys(machine.keyboard, argv[5]);
    machine.clock.limit = argc == 7 ? std::atof(argv[6]) : 20;
    try {
        quorl::runProgram(machine.platform);
    } catch (const quorl::SimulationEnd&) {
        // The screen waits for a key or plays the alarm for ever: it is what the console shows.
    }
    const std::string cells = border ? std::to_string(machine.console.border()) + "\n"
                                     : vcsaBytes(machine.console);
    return std::fwrite(cells.data(), 1, cells.size(), stdout) == cells.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
