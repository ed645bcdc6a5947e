// Opening a voice on first use.
#include "platform/sound/lazy_voice.h"

namespace quorl {

namespace {

// Puts off opening the real voice: ready(), play() and beep() each go through voice(), which opens
// it on demand, and answer false when there is none.
class LazyVoice : public Voice {
public:
    LazyVoice(std::string name, std::function<std::unique_ptr<Voice>()> open)
        : name_(std::move(name)), open_(std::move(open)) {}

    bool ready() override {
        Voice* v = voice();
        return v && v->ready();
    }

    bool play(const std::vector<Note>& notes, double start, Clock& clock) override {
        Voice* v = voice();
        return v && v->play(notes, start, clock);
    }

    bool beep() override {
        Voice* v = voice();
        return v && v->beep();
    }

    std::string_view name() const override { return name_; }

private:
    Voice* voice() {
        if (open_) {
            voice_ = open_();
            // Cleared even when the result is null, so a failed opening is not tried again; if
            // open_ throws, it stays set and the next call retries.
            open_ = nullptr;
        }
        return voice_.get();
    }

    std::string name_;
    std::function<std::unique_ptr<Voice>()> open_;
    // Null both before opening and after a failed one; whether open_ is still set tells the two
    // apart.
    std::unique_ptr<Voice> voice_;
};

} // namespace

std::unique_ptr<Voice> makeLazyVoice(std::string name,
                                     std::function<std::unique_ptr<Voice>()> open) {
    return std::make_unique<LazyVoice>(std::move(name), std::move(open));
}

} // namespace quorl
