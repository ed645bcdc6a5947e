// Developer tool: prints every kind of line a run leaves after it, as the manual names them
// (shapes) or as the README shows them (examples), one a line, for the documentation checks.
#include <cstdio>
#include <string>

#include "app/run_notes.h"

int main(int argc, char** argv) {
    const std::string which = argc == 2 ? argv[1] : "";
    if (which != "shapes" && which != "examples") {
        std::fputs("usage: quorl-run-notes shapes|examples\n", stderr);
        return 2;
    }
    for (const quorl::NoteKind& kind : quorl::everyRunNote())
        std::printf("%s\n", (which == "shapes" ? kind.shape : kind.example).c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
