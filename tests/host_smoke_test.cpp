/*
 * Runs the player binary once with no usable ALSA device and checks its exit status and exact
 * error text.
 */
#include <gtest/gtest.h>

#include "tests/test_support.h"

TEST(HostSmoke, NoDeviceGivesTheFourLines)
{
    TempDir dir;
    WriteFile(dir / "asound.conf", AlsaNoDeviceConfig());
    // Zeros suffice, but an empty file would be refused before the audio set-up is reached.
    WriteFile(dir / "m.mod", std::string(2000, '\0'));
    const RunResult r = RunProgram({BinaryPath("quarnel"), dir / "m.mod"}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "Error: No default output device.\n"
                     "An error occured while using the portaudio stream\n"
                     "Error number: 0\n"
                     "Error message: Success\n");
}
