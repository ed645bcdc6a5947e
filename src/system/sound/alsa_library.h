// The sound card library, loaded at run time: the functions the ALSA voice calls, in one table
// filled in one place. A run that never sounds never maps the library, one without a sound card
// holds it only while it tries, and a machine without it simply has no sound card voice.
#pragma once

#include <alsa/asoundlib.h>

namespace quorl {

struct AlsaFunctions {
    decltype(&snd_lib_error_set_handler) lib_error_set_handler;
    decltype(&snd_pcm_open) pcm_open;
    decltype(&snd_pcm_close) pcm_close;
    decltype(&snd_pcm_set_params) pcm_set_params;
    decltype(&snd_pcm_sw_params_sizeof) pcm_sw_params_sizeof;
    decltype(&snd_pcm_sw_params_current) pcm_sw_params_current;
    decltype(&snd_pcm_sw_params_set_start_threshold) pcm_sw_params_set_start_threshold;
    decltype(&snd_pcm_sw_params) pcm_sw_params;
    decltype(&snd_pcm_state) pcm_state;
    decltype(&snd_pcm_delay) pcm_delay;
    decltype(&snd_pcm_writei) pcm_writei;
    decltype(&snd_pcm_recover) pcm_recover;
    decltype(&snd_config_update_free_global) config_update_free_global;
};

// The library's functions, the library loaded first when it is not mapped; nullptr when it or
// one of them is missing. Each call that gives the table is paired with one releaseAlsa().
[[gnu::cold]] const AlsaFunctions* acquireAlsa();
// One user fewer. With none left nothing of the library is in use: its configuration tree and
// its pages (over half a megabyte) go, and the next acquireAlsa() loads it afresh.
void releaseAlsa();

} // namespace quorl
