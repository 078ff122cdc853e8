#include <gtest/gtest.h>

#include "tests/player_rig.h"

TEST(Smoke, AModuleWithOneNotePlaysItOnTheFirstTick)
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(64);
    song.Cell(0, 0, 0) = {1, 428, 0, 0};
    PlayerRig rig(song);
    const auto v = rig.Step();
    EXPECT_EQ(v[0].Period, 453);  // a note sounds one table step below its stored period
    EXPECT_EQ(v[0].Volume, 64);
}
