// The few sound card library functions the ALSA voice calls, forwarded to libasound, which is
// loaded only when the first of them is called and unloaded again while no device is open: a run
// that never sounds never maps the library, one without a sound card holds it only while it
// tries, and a machine without the library simply has no sound card voice.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <dlfcn.h>

namespace {

void* handle = nullptr;
int openDevices = 0;

void* soundLibrary() {
    if (!handle) handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename F>
F* lookup(const char* name) {
    void* const library = soundLibrary();
    return library ? reinterpret_cast<F*>(dlsym(library, name)) : nullptr;
}

// With no device open nothing of the library is in use: its configuration tree and its pages
// (over half a megabyte) go, and the next open loads it afresh.
void releaseWhenIdle() {
    if (!handle || openDevices > 0) return;
    if (auto* freeConfig = lookup<decltype(snd_config_update_free_global)>(
            "snd_config_update_free_global"))
        freeConfig();
    dlclose(handle);
    handle = nullptr;
}

} // namespace

// Each forwarder answers as the library would for a device that cannot be used when the library
// or the function is missing.
#define QUORL_FORWARD(ret, name, fallback, params, args)                 \
    extern "C" ret name params {                                          \
        auto* const real = lookup<decltype(name)>(#name);                 \
        return real ? real args : fallback;                               \
    }

extern "C" int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream,
                            int mode) {
    auto* const real = lookup<decltype(snd_pcm_open)>("snd_pcm_open");
    const int result = real ? real(pcm, name, stream, mode) : -ENOENT;
    if (result >= 0)
        ++openDevices;
    else
        releaseWhenIdle();
    return result;
}

extern "C" int snd_pcm_close(snd_pcm_t* pcm) {
    auto* const real = lookup<decltype(snd_pcm_close)>("snd_pcm_close");
    const int result = real ? real(pcm) : 0;
    if (openDevices > 0) --openDevices;
    releaseWhenIdle();
    return result;
}

QUORL_FORWARD(int, snd_lib_error_set_handler, 0, (snd_lib_error_handler_t handler), (handler))
QUORL_FORWARD(int, snd_pcm_set_params, -ENOSYS,
              (snd_pcm_t * pcm, snd_pcm_format_t format, snd_pcm_access_t access,
               unsigned int channels, unsigned int rate, int resample, unsigned int latency),
              (pcm, format, access, channels, rate, resample, latency))
QUORL_FORWARD(size_t, snd_pcm_sw_params_sizeof, 0, (void), ())
QUORL_FORWARD(int, snd_pcm_sw_params_current, -ENOSYS,
              (snd_pcm_t * pcm, snd_pcm_sw_params_t* params), (pcm, params))
QUORL_FORWARD(int, snd_pcm_sw_params_set_start_threshold, -ENOSYS,
              (snd_pcm_t * pcm, snd_pcm_sw_params_t* params, snd_pcm_uframes_t val),
              (pcm, params, val))
QUORL_FORWARD(int, snd_pcm_sw_params, -ENOSYS, (snd_pcm_t * pcm, snd_pcm_sw_params_t* params),
              (pcm, params))
QUORL_FORWARD(snd_pcm_state_t, snd_pcm_state, SND_PCM_STATE_DISCONNECTED, (snd_pcm_t * pcm),
              (pcm))
QUORL_FORWARD(int, snd_pcm_delay, -ENOSYS, (snd_pcm_t * pcm, snd_pcm_sframes_t* delay),
              (pcm, delay))
QUORL_FORWARD(snd_pcm_sframes_t, snd_pcm_writei, -ENODEV,
              (snd_pcm_t * pcm, const void* buffer, snd_pcm_uframes_t size), (pcm, buffer, size))
QUORL_FORWARD(int, snd_pcm_recover, -ENOSYS, (snd_pcm_t * pcm, int err, int silent),
              (pcm, err, silent))
