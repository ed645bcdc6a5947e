// The real terminal: raw mode, the console shown on it, its keys, its size, and the signals that
// follow the lock state, with one restore on every way out.
#pragma once

#include <ctime>
#include <deque>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/platform.h"
#include "platform/terminal_writer.h"

namespace quorl {

struct TerminalSize {
    int cols = 0;
    int rows = 0;
};

// The terminal to run on: /dev/tty, or standard input and output when they are a terminal.
struct TerminalDevice {
    int in = -1;
    int out = -1;
    bool owned = false;  // opened here, so closed when done
};
std::optional<TerminalDevice> openTerminalDevice();
std::optional<TerminalSize> querySize(int fd);

// The one-line complaint when a terminal is too small to start in, or nothing when it will do.
std::optional<std::string> sizeComplaint(TerminalSize size);

class Terminal final : public Keyboard, public Session {
public:
    // Takes over the device: raw mode, signal handling, and a cleared screen and scrollback on the
    // first frame. Only one may exist at a time. Starts unlocked.
    Terminal(const Console& console, TerminalDevice device, TerminalSize size,
             ColourStyle style);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    Key poll() override;
    bool waitForKey(double deadline) override;
    void setLocked(bool locked) override;

    // Waits without taking keys: input is read into the key queue and resizes repaint, until the
    // monotonic deadline.
    void pumpUntil(double deadline);
    void ringBell();
    // Shows the console's last contents and hands the terminal back. Safe to call again.
    void finish() noexcept;
    // The restore alone, for std::terminate: safe at any moment, even inside a signal handler.
    static void emergencyRestore() noexcept;
    int outputFd() const { return device_.out; }

private:
    void present();
    bool waitUntil(double deadline, bool forKey);
    void awaitEvents(double seconds);
    const timespec* armTimer(double seconds);
    void readInput();
    void takeResize();
    void expireIfDue();
    bool throttled() const;
    bool inputWaiting() const;
    void send(const std::string& bytes);

    const Console& console_;
    TerminalDevice device_;
    TerminalSize size_;
    TerminalWriter writer_;
    KeyDecoder decoder_;
    std::deque<Key> keys_;
    // While this many keys wait unread (nobody reads keys during the alarm), further input stays
    // with the tty driver, so a held-down key cannot grow the queue without end.
    static constexpr std::size_t MaxWaitingKeys = 4096;
    // When reading stopped: bytes read on resuming are taken as having come then, so a lone-Esc
    // decision never splits a sequence that merely waited in the tty driver.
    double readingStoppedAt_ = -1;
    std::string pending_;  // sent with the next frame
    std::string exitSequence_;
    bool finished_ = false;
    int timer_ = -1;  // a timer fd: ends a wait exactly at its deadline
};

} // namespace quorl
