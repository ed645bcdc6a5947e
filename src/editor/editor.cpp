// The settings editor's screens (a placeholder until the editor lands: it ends the run).
#include "editor/editor.h"

namespace quorl {

Screen runEditorScreen(Program& program, Screen) {
    program.io.console.clear();
    return Screen::Ended;
}

} // namespace quorl
