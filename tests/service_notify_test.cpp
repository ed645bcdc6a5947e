// The readiness notice: which NOTIFY_SOCKET values name a socket, and READY=1 sent once, after
// the first frame, to a socket of the test's own standing in for the service manager's.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/console.h"
#include "system/service_notify.h"
#include "system/terminal/terminal.h"
#include "pty_fixture.h"

namespace quorl {
namespace {

using servicenotify::addressOf;

TEST(NotifySocket, PathsAndAbstractNamesFitTheAddressAndNothingElseCounts) {
    // The longest path that fits with its zero byte, written out (GCC 12 warns of the
    // concatenations' copies otherwise, wrongly).
    const std::string longest(sizeof(sockaddr_un::sun_path) - 1, 'p');
    std::string fits = longest, over = longest, abstractFits = longest, abstractOver = longest;
    fits[0] = '/';
    over.insert(over.begin(), '/');
    abstractFits.insert(abstractFits.begin(), '@');
    abstractOver.insert(abstractOver.begin(), '@');
    abstractOver.push_back('x');
    const struct {
        std::string value;
        bool named;
    } cases[] = {
        {"/run/systemd/notify", true},
        {"@/org/freedesktop/systemd1/notify/123", true},
        {fits, true},
        {over, false},  // no room for the zero byte
        {abstractFits, true},  // an abstract name needs none
        {abstractOver, false},
        {"", false},
        {"/", false},
        {"@", false},
        {"notify.sock", false},  // relative: the manager never gives one
        {"vsock:2:1234", false},
    };
    for (const auto& c : cases) {
        const auto address = addressOf(c.value.c_str());
        EXPECT_EQ(address.has_value(), c.named) << c.value.size() << " " << c.value.substr(0, 20);
        if (!address) continue;
        EXPECT_EQ(address->socket.sun_family, AF_UNIX);
        const bool abstract = c.value[0] == '@';
        EXPECT_EQ(address->socket.sun_path[0], abstract ? '\0' : '/');
        EXPECT_EQ(address->length, offsetof(sockaddr_un, sun_path) + c.value.size() + !abstract);
        EXPECT_EQ(std::memcmp(address->socket.sun_path + 1, c.value.data() + 1,
                              c.value.size() - 1), 0);
    }
    EXPECT_FALSE(addressOf(nullptr));
}

// A socket of the test's, an abstract one, which the lock is told to notify.
class Notified : public ::testing::Test {
protected:
    void SetUp() override {
        name = "@quorl-test-notify-" + std::to_string(getpid());
        listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto address = addressOf(name.c_str());
        ASSERT_TRUE(address);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address->socket),
                         address->length), 0);
        ASSERT_NO_FATAL_FAILURE(test::openPty(master, slave));
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
        servicenotify::takeFromEnvironment();
    }
    void TearDown() override {
        servicenotify::pending = false;
        ::close(listener);
        ::close(slave);
        ::close(master);
    }
    // The datagrams waiting, without waiting for more: a sent one is queued by sendto itself.
    std::string received() {
        std::string all;
        char buf[256];
        ssize_t n;
        while ((n = ::recv(listener, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            all += std::string(buf, static_cast<std::size_t>(n)) + "\n";
        return all;
    }
    // Whether the pseudo-terminal has had bytes drawing the console's text.
    bool shows(const std::string& text) {
        std::string out;
        char buf[8192];
        pollfd pfd{master, POLLIN, 0};
        while (::poll(&pfd, 1, 0) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out.find(text) != std::string::npos;
    }

    std::string name;
    int listener = -1, master = -1, slave = -1;
};

TEST_F(Notified, ReadyOnceTheFirstFrameIsOutAndNeverAgain) {
    EXPECT_EQ(getenv("NOTIFY_SOCKET"), nullptr) << "left for whatever the lock starts";
    Console con;
    con.moveTo(1, 1);
    con.write("Locked");
    Terminal t(con, TerminalDevice{slave, slave, false}, TerminalSize{80, 25},
               ColourStyle::Aixterm, true);
    EXPECT_EQ(received(), "") << "told before any frame";
    t.presentCompletingTakeover();
    EXPECT_TRUE(shows("Locked"));
    EXPECT_EQ(received(), "READY=1\n");
    con.write(" again");
    t.presentCompletingTakeover();
    t.pumpUntil(0);
    EXPECT_EQ(received(), "");
    t.finish();
}

// Nobody listening, or a socket full of datagrams nobody reads: the lock goes on at once.
TEST_F(Notified, ASocketThatNeverReadsNeverHoldsTheLockUp) {
    const int buffer = 4096;
    ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer), 0);
    const auto address = addressOf(name.c_str());
    const int filler = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    while (::sendto(filler, "fill", 4, 0, reinterpret_cast<const sockaddr*>(&address->socket),
                    address->length) == 4) {
    }
    ::close(filler);
    Console con;
    Terminal t(con, TerminalDevice{slave, slave, false}, TerminalSize{80, 25},
               ColourStyle::Aixterm, true);
    t.presentCompletingTakeover();  // would block here on a full socket without MSG_DONTWAIT
    EXPECT_EQ(received().find("READY=1"), std::string::npos);
    t.finish();
}

} // namespace
} // namespace quorl
