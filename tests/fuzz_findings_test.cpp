// What fuzzing turned up, kept as fixtures, and the sharpest edges that
// hostile modules reach, checked on the voices' fetch ranges themselves, so
// that a fault shows in the normal build too and not only as a sanitizer
// report. A finding joins them with a line saying what it found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "include/quarnel/quarnel.h"
#include "tests/fuzz/fetch_range.h"
#include "tests/fuzz/fuzz_image.h"
#include "tests/player_rig.h"

namespace {

struct Fixture {
    std::string Name;
    std::function<ModWriterSong()> Song;
    int Ticks;
};

// Every sample at the largest length, all 128 patterns named: sample 31
// starts 1 KiB before the end of its data would, so its range must end at the
// image's end. Sample 30's loop ends past the image.
ModWriterSong FullImage()
{
    ModWriterSong song;
    for (ModWriterSample& s : song.Samples)
        s.LengthWords = 0xFFFF;
    song.Sample(30).LoopStart = 0xFFF0;
    song.Sample(30).LoopLength = 0xFFFF;
    song.Orders[1] = 127;
    song.Cell(0, 0, 0) = {31, 428, 0, 0};
    song.Cell(0, 0, 1) = {30, 428, 9, 0xFF};
    song.Cell(0, 1, 2) = {31, 428, 9, 0xFF};
    return song;
}

// A loop that starts far past a short sample's own bytes and past the file.
ModWriterSong LoopPastTheData()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(64);
    song.Sample(1).LoopStart = 0xFFFF;
    song.Sample(1).LoopLength = 2;
    song.Sample(2).Data = RampSample(6);
    song.Sample(2).LoopStart = 1;
    song.Sample(2).LoopLength = 0xFFFF;
    song.Cell(0, 0, 0) = {1, 428, 0, 0};
    song.Cell(0, 0, 1) = {2, 428, 0, 0};
    return song;
}

// A sample offset of 0xFF pages on a 4-byte sample; then, on a playing
// voice, a sample of length 0.
ModWriterSong OffsetPastTheEnd()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(4);
    song.Cell(0, 0, 0) = {1, 428, 9, 0xFF};
    song.Cell(0, 0, 1) = {1, 428, 0, 0};
    song.Cell(0, 1, 1) = {3, 428, 9, 0x01};
    return song;
}

// A jump past the order list inside a delayed row, with a break to row 165 and
// a pattern loop in the same row, order entries past the last pattern and a
// song length of 255.
ModWriterSong PositionsOutOfRange()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(64);
    song.Cell(0, 0, 0) = {1, 428, 0xE, 0xEF};
    song.Cell(0, 0, 1) = {0, 0, 0xB, 0xFF};
    song.Cell(0, 0, 2) = {0, 0, 0xD, 0xFF};
    song.Cell(0, 0, 3) = {40, 0, 0xE, 0x6F};
    song.Orders[1] = 200;
    song.Orders[2] = 255;
    song.SongLength = 255;
    return song;
}

const Fixture FIXTURES[] = {
    {"FullImage", FullImage, 20},
    {"LoopPastTheData", LoopPastTheData, 20},
    {"OffsetPastTheEnd", OffsetPastTheEnd, 20},
    {"PositionsOutOfRange", PositionsOutOfRange, 600},
};

testing::AssertionResult FetchesInsideImage(const PlayerRig& rig, int c)
{
    const Paula::Voice& v = rig.Chip->Voices[c];
    if (const char* fault = FetchRangeFault(v, rig.Image.data()))
        return testing::AssertionFailure() << "voice " << c << ": " << fault << " (length " << v.SampleLen
                                           << ", position " << v.SamplePos << ", queued " << v.QueueLen << ")";
    return testing::AssertionSuccess();
}

// Found by the API fuzzer: a jump inside a delayed row left the player on
// row -1 for the rest of the row, which quarnel_get_row passed on. The rest
// of the row now reads the target row, and the row after it follows.
ModWriterSong JumpInADelayedRow()
{
    ModWriterSong song = PlainSong(2);
    song.Cell(0, 0, 0) = {0, 0, 0xE, 0xE1};
    song.Cell(0, 0, 1) = {0, 0, 0xB, 0x01};
    return song;
}

// Found by the module fuzzer once it played songs under the timing
// recognition found: a song timed by the vertical blank sets speeds above 1F,
// which its invariant had forbidden. Read as tempos, this song's Fs make it
// last ten minutes; read as speeds, half that: 64 ticks on row 0, then 31.
ModWriterSong VBlankSpeedAbove1F()
{
    ModWriterSong song = PlainSong(1);
    song.Cell(0, 0, 0) = {1, 428, 0xF, 0x40};
    song.Cell(0, 1, 0) = {0, 0, 0xF, 0x1F};
    for (int pos = 1; pos < 8; pos++)
        song.Orders[pos] = 0;
    song.SongLength = 8;
    return song;
}

// The same at the fuzzers' scale of the timing scan (a second's cap): two
// rows, past the cap as tempos, 0.84 s as speeds, 32 ticks on row 0.
ModWriterSong VBlankSpeedAbove1FAtTheFuzzersScale()
{
    ModWriterSong song = PlainSong(1);
    song.Cell(0, 0, 0) = {1, 428, 0xF, 0x20};
    song.Cell(0, 1, 0) = {0, 0, 0xF, 0x0A};
    song.Cell(0, 1, 1) = {0, 0, 0xB, 0x00};
    return song;
}

}  // namespace

TEST(FuzzFindings, ASongTimedByTheVerticalBlankPlaysSpeedsAbove1F)
{
    struct Case {
        const char* Name;
        ModWriterSong (*Song)();
        TimingLimits Timing;
        int Speed, Then;   // of row 0, and of row 1
    };
    const Case cases[] = {
        {"the programs' timing", VBlankSpeedAbove1F, FULLTIMING, 0x40, 0x1F},
        {"the fuzzers' timing", VBlankSpeedAbove1FAtTheFuzzersScale, FUZZTIMING, 0x20, 0x0A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> file = WriteMod(c.Song());
        std::vector<std::uint8_t> image(IMAGESIZE, 0);
        std::copy(file.begin(), file.end(), image.begin());
        const Dialect rules = PrepareModule(image.data(), file.size(), c.Timing).Format.Rules;
        ASSERT_TRUE(rules.VBlank);
        PlayerRig rig(file, SoundOptions(), &rules);
        // Row 0 lasts its speed in ticks, each a frame of the display; the
        // fuzzers' invariant allows every speed up to FF under this timing.
        for (int t = 0; t <= c.Speed; t++) {
            rig.Step();
            ASSERT_EQ(rig.Player->Current().Row, t < c.Speed ? 0 : 1) << "tick " << t;
            ASSERT_EQ(rig.Player->TickFrames(), OUTRATE / OUTFPS);
        }
        EXPECT_EQ(rig.Player->TicksPerRow(), c.Then);
    }
}

TEST(FuzzFindings, AJumpInADelayedRowShowsTheRowItLeadsInto)
{
    const std::vector<std::uint8_t> file = WriteMod(JumpInADelayedRow());
    quarnel_module* m = quarnel_open(file.data(), file.size(), nullptr, nullptr, 0);
    ASSERT_NE(m, nullptr);
    // Position, row and tick per tick: the jump acts on tick 5 of the 12.
    const int expected[][3] = {{0, 0, 0}, {0, 0, 5}, {1, 0, 6}, {1, 0, 11}, {1, 1, 0}, {1, 2, 0}};
    const int ticks[] = {0, 5, 6, 11, 12, 18};
    float frames[2 * 960];   // one tick at tempo 125
    int done = 0;
    for (int i = 0; i < 6; i++) {
        for (; done <= ticks[i]; done++)
            ASSERT_EQ(quarnel_render(m, frames, 960), 960u);
        EXPECT_EQ(quarnel_get_position(m), expected[i][0]) << "tick " << ticks[i];
        EXPECT_EQ(quarnel_get_row(m), expected[i][1]) << "tick " << ticks[i];
        EXPECT_EQ(quarnel_get_tick(m), expected[i][2]) << "tick " << ticks[i];
    }
    quarnel_close(m);
}

TEST(FuzzFindings, EveryFixtureKeepsTheVoicesAndThePlayerInRange)
{
    for (const Fixture& f : FIXTURES) {
        SCOPED_TRACE(f.Name);
        PlayerRig rig(f.Song());
        for (int t = 0; t < f.Ticks; t++) {
            rig.Step();
            for (int c = 0; c < 4; c++)
                ASSERT_TRUE(FetchesInsideImage(rig, c)) << "tick " << t;
            ASSERT_GE(rig.Player->Next().Position, 0);
            ASSERT_LT(rig.Player->Next().Position, 128);
        }
    }
}

TEST(FuzzFindings, TheLastSampleEndsExactlyAtTheImageEnd)
{
    PlayerRig rig(FullImage());
    rig.Step();
    const Paula::Voice& v = rig.Chip->Voices[0];
    ASSERT_NE(v.SampleData, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(v.SampleData) + v.SampleLen, rig.Image.data() + IMAGESIZE);
    EXPECT_LT(v.SampleLen, 0xFFFF * 2) << "the header's full length would run past the image";
}

TEST(FuzzFindings, AnOffsetPastTheEndStartsOnTheLastByte)
{
    PlayerRig rig(OffsetPastTheEnd());
    rig.Step();
    EXPECT_EQ(rig.Chip->Voices[0].SamplePos, 3);
    EXPECT_NE(rig.Chip->Voices[1].SampleData, nullptr);
    for (int t = 0; t < 6; t++)
        rig.Step();
    EXPECT_EQ(rig.Chip->Voices[1].SampleData, nullptr) << "a sample of length 0 has no byte to play";
}
