// Waiting for the next key on any keyboard: the one loop of polls and waits the screens share.
#include "platform/platform.h"

namespace quorl {

Key waitKey(Keyboard& keyboard) {
    for (;;) {
        Key k = keyboard.presentAndPoll();
        if (!k.empty()) return k;
        keyboard.waitForKey(Forever);
    }
}

} // namespace quorl
