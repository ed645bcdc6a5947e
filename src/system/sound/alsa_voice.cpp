// Sound card output: the synthesised samples go to a non-blocking PCM with a short buffer, fed
// while the tune is waited out on the program's clock, so keys and repaints keep going.
#include "system/sound/alsa_voice.h"

#include <algorithm>
#include <alloca.h>
#include <cerrno>
#include <ctime>

#include "platform/rounding.h"
#include "system/sound/alsa_library.h"
#include "platform/sound/sound_synth.h"

namespace quorl {

namespace {

constexpr unsigned BufferMicroseconds = 500000;  // holds a whole beep, so beep() never waits
constexpr double ExitFlushSeconds = 0.25;

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void sleepSeconds(double seconds) {
    if (seconds <= 0) return;
    timespec ts = timespecOf(seconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {}
}

// snd_pcm_set_params would wait for a full buffer before starting; a beep must start at once.
bool startOnFirstFrame(const AlsaFunctions& alsa, snd_pcm_t* pcm) {
    auto* sw = static_cast<snd_pcm_sw_params_t*>(alloca(alsa.pcm_sw_params_sizeof()));
    return alsa.pcm_sw_params_current(pcm, sw) >= 0 &&
           alsa.pcm_sw_params_set_start_threshold(pcm, sw, 1) >= 0 &&
           alsa.pcm_sw_params(pcm, sw) >= 0;
}

// The sample where the first note not yet over begins, `elapsed` seconds into the tune.
std::size_t firstUnfinished(const std::vector<Note>& notes, double elapsed) {
    double at = 0;
    for (const Note& note : notes) {
        if (at + note.length() > elapsed) break;
        at += note.length();
    }
    return static_cast<std::size_t>(nearestAway(at * SynthRate));
}

// Opened in the sound child alone: its entries are marked cold.
class AlsaVoice : public Voice {
public:
    AlsaVoice(const AlsaFunctions& alsa, snd_pcm_t* pcm) : alsa_(alsa), pcm_(pcm) {}
    [[gnu::cold]] ~AlsaVoice() override {
        if (!pcm_) return;
        snd_pcm_sframes_t queued = 0;
        if (alsa_.pcm_state(pcm_) == SND_PCM_STATE_RUNNING && alsa_.pcm_delay(pcm_, &queued) == 0)
            sleepSeconds(std::min(ExitFlushSeconds, static_cast<double>(queued) / SynthRate));
        close();
    }

    [[gnu::cold]] bool play(const std::vector<Note>& notes, double start, Clock& clock) override {
        const double deadline = start + totalLength(notes);
        std::size_t done = firstUnfinished(notes, clock.monotonic() - start);
        const std::vector<std::int16_t> samples = renderNotes(notes, SynthRate);
        done = std::min(done, samples.size());
        while (done < samples.size()) {
            const snd_pcm_sframes_t n = write(samples.data() + done, samples.size() - done);
            if (n < 0) return false;
            done += static_cast<std::size_t>(n);
            if (done == samples.size()) break;
            // The buffer is full: a device that lags behind loses the tune's tail, never time.
            const double now = clock.monotonic();
            if (now >= deadline) break;
            clock.pumpUntil(std::min(deadline, now + BufferMicroseconds / 2e6));
        }
        return true;
    }

    [[gnu::cold]] bool beep() override {
        const std::vector<std::int16_t> samples = renderBeep(SynthRate);
        return write(samples.data(), samples.size()) >= 0;
    }

    std::string_view name() const override { return "sound card through ALSA"; }

private:
    // Frames taken by the device (0 when it is full), or -1 once it has failed for good.
    snd_pcm_sframes_t write(const std::int16_t* frames, std::size_t count) {
        if (!pcm_) return -1;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const snd_pcm_sframes_t n = alsa_.pcm_writei(pcm_, frames, count);
            if (n >= 0) return n;
            if (n == -EAGAIN) return 0;
            // An underrun between sounds is normal: the stream stops and is prepared again.
            if (alsa_.pcm_recover(pcm_, static_cast<int>(n), 1) < 0) break;
        }
        close();
        return -1;
    }

    void close() {
        alsa_.pcm_close(pcm_);
        pcm_ = nullptr;
        releaseAlsa();
    }

    const AlsaFunctions& alsa_;
    snd_pcm_t* pcm_;
};

} // namespace

std::unique_ptr<Voice> openAlsaVoice(const std::string& device) {
    const AlsaFunctions* alsa = acquireAlsa();
    if (!alsa) return nullptr;
    alsa->lib_error_set_handler(ignoreAlsaMessage);
    snd_pcm_t* pcm = nullptr;
    if (alsa->pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        releaseAlsa();
        return nullptr;
    }
    if (alsa->pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             SynthRate, 1, BufferMicroseconds) < 0 ||
        !startOnFirstFrame(*alsa, pcm)) {
        alsa->pcm_close(pcm);
        releaseAlsa();
        return nullptr;
    }
    return std::make_unique<AlsaVoice>(*alsa, pcm);
}

} // namespace quorl
