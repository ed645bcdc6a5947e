// The real terminal: raw mode, the console shown on it, its keys, its size, and the signals that
// follow the lock state, with one restore on every way out.
#pragma once

#include <cstdint>
#include <ctime>
#include <termios.h>
#include <deque>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/terminal/key_decoder.h"
#include "platform/platform.h"
#include "platform/terminal/terminal_writer.h"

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
// The size the terminal reports, or nothing when it reports none (0x0, as serial lines do).
std::optional<TerminalSize> querySize(int fd);

// What the terminal says of itself after a read that gave no bytes.
struct TtyState {
    bool modesReadable = true;  // tcgetattr still works
    bool hungUp = false;        // poll(2) reports POLLHUP or an error
    bool foreground = true;     // this process group owns the terminal
};
enum class ReadOutcome {
    Keys,        // bytes came
    Retry,       // interrupted, or nothing after all
    Background,  // a shell took the terminal while the program was stopped
    ModesLost,   // cooked mode again: somebody changed the modes
    Gone,        // hung up: the program ends
};
// A hang-up is judged by the terminal, never by a read of 0 bytes alone.
ReadOutcome judgeRead(long n, int error, const TtyState& tty);

// Every call that writes to the terminal or reads it (the present, the poll, the waits,
// ringBell) ends the process, the terminal restored first, once the terminal is found gone (hung
// up, its modes unreadable): with nobody left at it there is no screen to keep locked, and a
// write that can never succeed must not keep the lock spinning.
class Terminal final : public Keyboard {
public:
    // Takes over the device: raw mode, the screen and scrollback cleared at once, the fault
    // handlers in, and every other signal the lock state `locked` decides held by the signal
    // mask until the first frame is presented (completeTakeover). Only one may exist at a time.
    Terminal(const Console& console, TerminalDevice device, TerminalSize size,
             ColourStyle style, bool locked = false);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    Key presentAndPoll() override;
    bool waitForKey(double deadline) override;
    // The signal policy and the hold on the virtual consoles (--all) follow the lock state.
    void setLocked(bool locked);
    // Draws what changed since the last frame, if anything did. Every poll and wait comes here
    // too, so the first of them completes the takeover: the signals held since the constructor
    // get their handlers, and those sent meanwhile are handled or dropped now, as the lock
    // state decides.
    void presentCompletingTakeover();

    // Waits without taking keys: input is read into the key queue (or dropped once it is full)
    // and resizes repaint, until the monotonic deadline.
    void pumpUntil(double deadline);
    void ringBell();
    // Shows the console's last contents and hands the terminal back. Safe to call again.
    void finish() noexcept;
    // The restore alone, for std::terminate: safe at any moment, even inside a signal handler.
    // Under a guard, while locked, it leaves the terminal held (handover::restoreForFault).
    static void emergencyRestore() noexcept;
    int outputFd() const { return device_.out; }
    // How many frames were worked out so far, sent or not: what a present of an unchanged
    // console must not add to.
    std::uint64_t framesRendered() const { return framesRendered_; }

private:
    void completeTakeover() noexcept;
    void repaintWhole();
    void sendChanges();
    bool waitUntil(double deadline, bool forKey);
    void awaitEvents(double seconds);
    int armTimer(double seconds);
    void armClockJump();
    void takeClockJump();
    void readInput();
    void takeBytes(std::string_view bytes);
    void takeSignals();
    void takeTerminalBack();
    void holdForeground();
    void enterBackground();
    void expireIfDue();
    bool inputWaiting() const;
    // Writes what the terminal takes now and keeps the rest for later; when the terminal is
    // gone, ends the process (see the class).
    void send(const std::string& bytes);
    void sendPending();
    void restartOutput();
    void drainOutput();

    const Console& console_;
    TerminalDevice device_;
    TerminalSize size_;
    TerminalWriter writer_;
    KeyDecoder decoder_;
    std::deque<Key> keys_;
    // Keys nobody has taken yet, at most; later ones are read and dropped.
    static constexpr std::size_t MaxWaitingKeys = 4096;
    termios raw_{};
    std::uint64_t presented_ = ~std::uint64_t{0};  // the console revision on the terminal
    bool repaint_ = true;
    std::uint64_t framesRendered_ = 0;
    bool background_ = false;  // stopped and continued behind a shell: hands off the terminal
    bool locked_ = false;
    std::string pending_;  // output the terminal has not taken yet: at most the rest of a frame
    bool sending_ = false;
    std::string exitSequence_;
    bool finished_ = false;
    int timer_ = -1;  // a timer fd: ends a wait exactly at its deadline
    // A timer fd on the real-time clock that never expires but is cancelled when the clock
    // jumps, as it does at every resume from suspend: the screen may be lost then (VGA text
    // memory reads back zeros), so the whole frame is sent again. -1 when none could be made.
    int clockJump_ = -1;
    bool readyTold_ = false;  // the service manager told that the lock is up
};

} // namespace quorl
