// The render driver: tick lengths, where requests are cut into ticks, and the
// title the player reports.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/player_rig.h"

namespace {

// Ticks run so far, read off the song position of a one-pattern song at the
// default speed of 6.
int TicksRun(const ModPlayer& p) { return p.Next().Row * DEFAULTSPEED + p.Next().Tick; }

// A song at speed 1 whose every row starts a note, so that a tick run at the
// wrong frame changes the sound.
ModWriterSong BusySong()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(200);
    song.Sample(1).LoopLength = 100;
    for (int row = 0; row < 64; row++)
        song.Cell(0, row, row % 4) = {1, BasePTable[13 + row % 24], 0, 0};
    song.Cell(0, 0, 0).Effect = 0xF;
    song.Cell(0, 0, 0).Param = 1;
    return song;
}

TEST(RenderDriver, TickLengthFollowsTheTempo)
{
    const struct {
        int Tempo;
        int TickLen;
    } cases[] = {{125, 960}, {150, 800}, {100, 1200}, {33, 3636}, {32, 3750}, {255, 470}};
    PlayerRig rig(ModWriterSong{});
    for (const auto& c : cases) {
        PlayerProbe::SetTempo(*rig.Player, c.Tempo);
        EXPECT_EQ(rig.Player->TickFrames(), c.TickLen) << "tempo " << c.Tempo;
    }
}

TEST(RenderDriver, FirstRequestRunsTicksAtItsStartAndEveryTickLength)
{
    const struct {
        unsigned long Frames;
        int Ticks;
        int TickLeft;
    } cases[] = {
        {0, 0, 0},          // nothing asked, nothing run
        {1, 1, 959},        // a tick is due before the first frame
        {960, 1, 0},        // a request ending on a boundary leaves the next tick to the next request
        {961, 2, 959},
        {32768, 35, 832},   // ticks at frames 0, 960, ..., 32640
    };
    for (const auto& c : cases) {
        PlayerRig rig(ModWriterSong{});
        const float MARK = 12345.0f;
        std::vector<float> out(2 * c.Frames + 2, MARK);
        rig.Render(out.data(), c.Frames);
        EXPECT_EQ(TicksRun(*rig.Player), c.Ticks) << c.Frames << " frames";
        EXPECT_EQ(PlayerProbe::TickLeft(*rig.Player), c.TickLeft) << c.Frames << " frames";
        EXPECT_EQ(out[2 * c.Frames], MARK) << "wrote past " << c.Frames << " frames";
        if (c.Frames > 0) {
            EXPECT_NE(out[2 * c.Frames - 1], MARK) << "left frame " << c.Frames << " unwritten";
        }
    }
}

TEST(RenderDriver, RequestAfterABoundaryStartsWithATick)
{
    PlayerRig rig(ModWriterSong{});
    std::vector<float> out(2 * 960);
    rig.Render(out.data(), 960);
    rig.Render(out.data(), 1);
    EXPECT_EQ(TicksRun(*rig.Player), 2);
    EXPECT_EQ(PlayerProbe::TickLeft(*rig.Player), 959);
}

// Ticks fall on the same frames however the host divides its requests, so the
// sound is the same float for float.
TEST(RenderDriver, SoundDoesNotDependOnHowRequestsAreCut)
{
    constexpr int FRAMES = 20 * 960 + 500;
    PlayerRig whole(BusySong());
    std::vector<float> expected(2 * FRAMES);
    whole.Render(expected.data(), FRAMES);

    for (int chunk : {1, 7, 959, 960, 961, 4096}) {
        PlayerRig rig(BusySong());
        std::vector<float> got(2 * FRAMES);
        for (int done = 0; done < FRAMES; done += chunk)
            rig.Render(&got[2 * done], static_cast<unsigned long>(std::min(chunk, FRAMES - done)));
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << "requests of " << chunk;
    }
}

TEST(RenderDriver, TickThatSetsTheTempoHasTheNewLengthItself)
{
    ModWriterSong song;
    song.Cell(0, 0, 2) = {0, 0, 0xF, 150};
    PlayerRig rig(song);
    std::vector<float> out(2 * 800);
    rig.Render(out.data(), 1);
    EXPECT_EQ(PlayerProbe::TickLeft(*rig.Player), 799);
    rig.Render(out.data(), 799);
    EXPECT_EQ(TicksRun(*rig.Player), 1);
    rig.Render(out.data(), 800);
    EXPECT_EQ(TicksRun(*rig.Player), 2);
    EXPECT_EQ(PlayerProbe::TickLeft(*rig.Player), 0);
}

TEST(RenderDriver, NameIsTheTitleFieldCutTo20Bytes)
{
    const struct {
        const char* Title;
        const char* Name;
    } cases[] = {{"", ""}, {"tune", "tune"}, {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"}};
    for (const auto& c : cases) {
        ModWriterSong song;
        song.Title = c.Title;
        song.Sample(1).Name = "next field";  // follows the title directly, without a zero
        PlayerRig rig(song);
        EXPECT_STREQ(rig.Player->Title(), c.Name);
    }
}

}  // namespace
