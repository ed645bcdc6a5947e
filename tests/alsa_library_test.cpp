// The sound card library is mapped only while a device is open or being tried: a failed open
// leaves nothing of it behind, and a device that works keeps it until the voice is gone.
#include <gtest/gtest.h>

#ifdef QUORL_HAVE_ALSA

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/alsa_voice.h"

namespace quorl {
namespace {

bool soundLibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libasound.so") != std::string::npos) return true;
    return false;
}

TEST(AlsaLibrary, MappedOnlyWhileADeviceIsInUse) {
    ASSERT_FALSE(soundLibraryMapped());
    EXPECT_EQ(openAlsaVoice("no-such-device-anywhere"), nullptr);
    EXPECT_FALSE(soundLibraryMapped());

    const std::string wav = "/tmp/quorl-alsa-library-" + std::to_string(getpid()) + ".wav";
    auto voice = openAlsaVoice("file:'" + wav + "',wav");
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(soundLibraryMapped());
    EXPECT_TRUE(voice->beep());
    voice.reset();
    EXPECT_FALSE(soundLibraryMapped());
    std::remove(wav.c_str());
}

} // namespace
} // namespace quorl

#endif
