// The notify protocol as the service manager documents it for programs without its library:
// one datagram on a Unix socket, sent without waiting, its answer never read.
#include "system/service_notify.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace quorl::servicenotify {

namespace {

Address taken;

} // namespace

std::optional<Address> addressOf(const char* value) {
    if (!value || (value[0] != '/' && value[0] != '@')) return std::nullopt;
    const std::size_t length = std::strlen(value);
    Address address;
    address.socket.sun_family = AF_UNIX;
    // A path keeps a terminating zero inside the address; an abstract name is its bytes alone.
    const bool abstract = value[0] == '@';
    if (length < 2 || length + (abstract ? 0 : 1) > sizeof address.socket.sun_path)
        return std::nullopt;
    std::memcpy(address.socket.sun_path, value, length);
    if (abstract) address.socket.sun_path[0] = '\0';
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length +
                                            (abstract ? 0 : 1));
    return address;
}

void takeAddress(const char* value) {
    if (const auto address = addressOf(value)) {
        taken = *address;
        pending = true;
    }
    ::unsetenv("NOTIFY_SOCKET");
}

void sendReady() noexcept {
    if (!pending.exchange(false)) return;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    constexpr char message[] = "READY=1";
    // A socket that is full, gone, or no datagram socket at all: the message is lost and the
    // manager's own timeout decides; the lock goes on as it would without one.
    [[maybe_unused]] const ssize_t n =
        ::sendto(fd, message, sizeof message - 1, MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&taken.socket), taken.length);
    ::close(fd);
}

} // namespace quorl::servicenotify
