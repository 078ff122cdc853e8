// What quarnel-play's keys ask of the library while a module plays: filter,
// LED and gain changed in range only, and the channel volumes its meter shows.
#include <gtest/gtest.h>

#include <vector>

#include "include/quarnel/quarnel.h"
#include "tests/player_rig.h"
#include "tools/modwriter.h"

namespace {

TEST(PlayApi, SoundSettersTakeWhatTheSettingsTakeAndVolumesFollowTheVoices)
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(64);
    song.Sample(1).LoopLength = 32;
    song.Sample(1).Volume = 40;
    song.Cell(0, 0, 1) = {1, 428, 0, 0};
    const std::vector<std::uint8_t> bytes = WriteMod(song);
    quarnel_module* m = quarnel_open(bytes.data(), bytes.size(), nullptr, nullptr, 0);
    ASSERT_NE(m, nullptr);

    EXPECT_EQ(quarnel_set_filter(m, QUARNEL_FILTER_A1200), 0);
    EXPECT_EQ(quarnel_set_filter(m, QUARNEL_FILTER_A1200 + 1), -1);
    EXPECT_EQ(quarnel_set_led(m, QUARNEL_LED_OFF), 0);
    EXPECT_EQ(quarnel_set_led(m, -1), -1);
    EXPECT_EQ(quarnel_set_gain(m, 24.0f), 0);
    EXPECT_EQ(quarnel_set_gain(m, 24.5f), -1);

    float frames[2 * 64];
    ASSERT_EQ(quarnel_render(m, frames, 64), 64u);
    EXPECT_EQ(quarnel_get_volume(m, 0), 0) << "no sample on channel 0";
    EXPECT_EQ(quarnel_get_volume(m, 1), 40);
    EXPECT_EQ(quarnel_get_volume(m, 4), -1);
    quarnel_mute(m, 1, 1);
    EXPECT_EQ(quarnel_get_volume(m, 1), 0);
    quarnel_close(m);
}

}  // namespace
