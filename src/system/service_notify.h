// Tells whoever started the lock that it is up: the readiness datagram "READY=1" of the service
// manager's notify protocol, sent to the socket that NOTIFY_SOCKET names.
#pragma once

#include <atomic>
#include <cstdlib>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>

namespace quorl::servicenotify {

struct Address {
    sockaddr_un socket{};
    socklen_t length = 0;  // of the address as sendto(2) takes it
};
// The socket a NOTIFY_SOCKET value names: a path ("/run/..."), or an abstract name ("@...",
// the @ standing for the leading zero byte). Nothing for any other form (empty, relative, the
// manager's vsock addresses) or for a name too long for a socket address.
std::optional<Address> addressOf(const char* value);

// Takes the address a NOTIFY_SOCKET value names, and the variable out of the environment, so
// that nothing the program starts sends there.
[[gnu::cold]] void takeAddress(const char* value);
// At start. The lock started without the variable runs none of this file's code.
inline void takeFromEnvironment() {
    if (const char* value = std::getenv("NOTIFY_SOCKET")) takeAddress(value);
}
// Whether an address was taken and READY=1 is still to be sent: read here, so the lock without
// a socket to tell never runs the sending, which is marked cold.
inline std::atomic<bool> pending{false};
[[gnu::cold]] void sendReady() noexcept;
// READY=1 once, when the lock is whole. Never waits and never reads an answer: whoever set the
// variable can only be told, never hold the lock up.
inline void ready() noexcept {
    if (pending.load(std::memory_order_relaxed)) sendReady();
}

} // namespace quorl::servicenotify
