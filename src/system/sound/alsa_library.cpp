// Loading the sound card library with dlopen, filling its function table, and unloading it again
// once its last user is done.
#include "system/sound/alsa_library.h"

#include <dlfcn.h>

namespace quorl {

namespace {

void* handle = nullptr;
int users = 0;
AlsaFunctions table{};

template <typename F>
bool fill(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    return slot != nullptr;
}

bool load() {
    handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    AlsaFunctions& t = table;
    const bool whole = fill(t.lib_error_set_handler, "snd_lib_error_set_handler") &&
                       fill(t.pcm_open, "snd_pcm_open") && fill(t.pcm_close, "snd_pcm_close") &&
                       fill(t.pcm_set_params, "snd_pcm_set_params") &&
                       fill(t.pcm_sw_params_sizeof, "snd_pcm_sw_params_sizeof") &&
                       fill(t.pcm_sw_params_current, "snd_pcm_sw_params_current") &&
                       fill(t.pcm_sw_params_set_start_threshold,
                            "snd_pcm_sw_params_set_start_threshold") &&
                       fill(t.pcm_sw_params, "snd_pcm_sw_params") &&
                       fill(t.pcm_state, "snd_pcm_state") && fill(t.pcm_delay, "snd_pcm_delay") &&
                       fill(t.pcm_writei, "snd_pcm_writei") &&
                       fill(t.pcm_recover, "snd_pcm_recover") &&
                       fill(t.config_update_free_global, "snd_config_update_free_global");
    if (!whole) {
        dlclose(handle);
        handle = nullptr;
    }
    return whole;
}

} // namespace

const AlsaFunctions* acquireAlsa() {
    if (!handle && !load()) return nullptr;
    ++users;
    return &table;
}

void releaseAlsa() {
    if (users > 0) --users;
    if (!handle || users > 0) return;
    table.config_update_free_global();
    dlclose(handle);
    handle = nullptr;
}

} // namespace quorl
