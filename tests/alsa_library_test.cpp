// The sound card library is mapped only while a device is open or being tried: a failed open
// leaves nothing of it behind, and a device that works keeps it until the voice is gone.
#include <gtest/gtest.h>

#ifdef QUORL_HAVE_ALSA

#include "alsa_file_device.h"
#include "system/sound/alsa_voice.h"
#include "temp_dir.h"

namespace quorl {
namespace {

using test::soundLibraryMapped;

TEST(AlsaLibrary, MappedOnlyWhileADeviceIsInUse) {
    ASSERT_FALSE(soundLibraryMapped());
    EXPECT_EQ(openAlsaVoice("no-such-device-anywhere"), nullptr);
    EXPECT_FALSE(soundLibraryMapped());

    const test::TempDir dir;
    auto voice = openAlsaVoice(test::fileDevice(dir.file("beep.wav")));
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(soundLibraryMapped());
    EXPECT_TRUE(voice->beep());
    voice.reset();
    EXPECT_FALSE(soundLibraryMapped());
}

} // namespace
} // namespace quorl

#endif
