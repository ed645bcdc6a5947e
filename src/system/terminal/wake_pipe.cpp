// The self-pipe: non-blocking at both ends, so a handler's write never waits on a full pipe and
// the loop's drain never waits on an empty one.
#include "system/terminal/wake_pipe.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace quorl::handover {

namespace {

struct WakePipe {
    int readEnd = -1, writeEnd = -1;
    volatile sig_atomic_t continued = 0, resized = 0;
};
WakePipe wakePipe;

} // namespace

void openWakePipe() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    wakePipe.readEnd = ends[0];
    wakePipe.writeEnd = ends[1];
    wakePipe.continued = 0;
    wakePipe.resized = 0;
}

void closeWakePipe() noexcept {
    ::close(wakePipe.readEnd);
    ::close(wakePipe.writeEnd);
}

void wake() noexcept {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t w = ::write(wakePipe.writeEnd, &byte, 1);
}

void wakeContinued() noexcept {
    wakePipe.continued = 1;
    wake();
}

void wakeResized() noexcept {
    wakePipe.resized = 1;
    wake();
}

int wakeFd() noexcept { return wakePipe.readEnd; }

Woken drain() noexcept {
    char buf[64];
    while (::read(wakePipe.readEnd, buf, sizeof buf) > 0) {
    }
    const Woken woken{wakePipe.continued != 0, wakePipe.resized != 0};
    wakePipe.continued = 0;
    wakePipe.resized = 0;
    return woken;
}

} // namespace quorl::handover
