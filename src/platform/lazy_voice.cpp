// Opening a voice on first use.
#include "platform/lazy_voice.h"

namespace quorl {

namespace {

// Runs the opener only at the first play or beep, then forwards both to the voice it gave; when it
// gave none, both return false.
class LazyVoice : public Voice {
public:
    explicit LazyVoice(std::function<std::unique_ptr<Voice>()> open) : open_(std::move(open)) {}

    bool play(const std::vector<Note>& notes, double start, Clock& clock) override {
        Voice* v = voice();
        return v && v->play(notes, start, clock);
    }

    bool beep() override {
        Voice* v = voice();
        return v && v->beep();
    }

private:
    Voice* voice() {
        if (open_) {
            voice_ = open_();
            // Emptied even after a null result, so an opening that gave no voice is not repeated
            // at each sound; an opener that throws stays set and runs again at the next call.
            open_ = nullptr;
        }
        return voice_.get();
    }

    std::function<std::unique_ptr<Voice>()> open_;
    std::unique_ptr<Voice> voice_;
};

} // namespace

std::unique_ptr<Voice> makeLazyVoice(std::function<std::unique_ptr<Voice>()> open) {
    return std::make_unique<LazyVoice>(std::move(open));
}

} // namespace quorl
