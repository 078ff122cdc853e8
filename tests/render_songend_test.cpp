// Where a rendering ends: the first return to a row already played, with the
// repeats of pattern loops not counting, and the cap for songs that never
// come back.
#include <gtest/gtest.h>

#include <functional>

#include "player/songlength.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"

// Frames of one row at the default speed 6 and tempo 125.
constexpr std::int64_t ROW = 6 * 960;

namespace {

struct Image {
    std::vector<std::uint8_t> Bytes;
    explicit Image(const ModWriterSong& song) : Bytes(IMAGESIZE, 0)
    {
        const std::vector<std::uint8_t> file = WriteMod(song);
        std::copy(file.begin(), file.end(), Bytes.begin());
    }
};

struct EndCase {
    const char* Name;
    std::function<ModWriterSong()> Song;
    int Loops;
    std::int64_t Frames;
    bool Ended;
};

// Every row lasts 31 ticks of tempo 32, sixteen times over (row delay EEF):
// 1,860,000 frames a row, so the cap comes long before the song could wrap.
ModWriterSong Endless()
{
    ModWriterSong song = PlainSong(1);
    song.Cell(0, 0, 1) = {0, 0, 0xF, 0x1F};
    song.Cell(0, 0, 2) = {0, 0, 0xF, 0x20};
    for (int r = 0; r < ROWS; r++)
        song.Cell(0, r, 0) = {0, 0, 0xE, 0xEF};
    return song;
}

const EndCase CASES[] = {
    {"WrapAfterTheLastPosition", [] { return PlainSong(2); }, 1, 128 * ROW, true},
    {"EmptySongLengthRepeatsOrderZero", [] { return PlainSong(0); }, 1, 64 * ROW, true},
    {"TempoAndSpeedOfTheFirstRowCount",
     [] {
         ModWriterSong s = PlainSong(1);
         s.Cell(0, 0, 0) = {0, 0, 0xF, 3};
         s.Cell(0, 0, 1) = {0, 0, 0xF, 150};
         return s;
     },
     1, 64 * 3 * 800, true},
    {"JumpBackToTheSecondPosition",
     [] {
         ModWriterSong s = PlainSong(3);
         s.Cell(2, 10, 3) = {0, 0, 0xB, 1};
         return s;
     },
     1, (64 + 64 + 11) * ROW, true},
    {"JumpBackPlayedTwiceRepeatsOnlyTheLoopedPart",
     [] {
         ModWriterSong s = PlainSong(3);
         s.Cell(2, 10, 3) = {0, 0, 0xB, 1};
         return s;
     },
     2, (139 + 64 + 11) * ROW, true},
    {"JumpToItsOwnPosition",
     [] {
         ModWriterSong s = PlainSong(1);
         s.Cell(0, 20, 0) = {0, 0, 0xB, 0};
         return s;
     },
     1, 21 * ROW, true},
    {"PatternLoopRepeatsAreNoReturn",
     [] {
         ModWriterSong s = PlainSong(1);
         s.Cell(0, 4, 0) = {0, 0, 0xE, 0x60};
         s.Cell(0, 7, 0) = {0, 0, 0xE, 0x62};
         return s;
     },
     1, (64 + 2 * 4) * ROW, true},
    {"LoopInsideAnotherChannelsLoop",
     [] {
         ModWriterSong s = PlainSong(1);
         s.Cell(0, 7, 0) = {0, 0, 0xE, 0x61};
         s.Cell(0, 15, 1) = {0, 0, 0xE, 0x61};
         return s;
     },
     1, (3 * 8 + 3 * 8 + 48) * ROW, true},
    {"LoopLeftByABreakStillEndsAtTheWrap",
     [] {
         // Position 1 is entered at row 5, loops back to row 0 and breaks out
         // at row 3 while its loop counter is still running.
         ModWriterSong s = PlainSong(2);
         s.Cell(0, 63, 0) = {0, 0, 0xD, 0x05};
         s.Cell(1, 10, 0) = {0, 0, 0xE, 0x61};
         s.Cell(1, 3, 1) = {0, 0, 0xD, 0x00};
         return s;
     },
     1, (64 + 6 + 4) * ROW, true},
    {"JumpBackInsideALoopIsAReturn",
     [] {
         // As above, but the way out of the loop is a jump back to row 0.
         ModWriterSong s = PlainSong(2);
         s.Cell(0, 63, 0) = {0, 0, 0xD, 0x05};
         s.Cell(1, 10, 0) = {0, 0, 0xE, 0x61};
         s.Cell(1, 3, 1) = {0, 0, 0xB, 0x01};
         return s;
     },
     1, (64 + 6 + 4) * ROW, true},
    {"BreakSkippingRows",
     [] {
         ModWriterSong s = PlainSong(2);
         s.Cell(0, 15, 2) = {0, 0, 0xD, 0x32};
         return s;
     },
     1, (16 + 32) * ROW, true},
    {"BreakIntoAPlayedRowOfTheOnlyPosition",
     [] {
         ModWriterSong s = PlainSong(1);
         s.Cell(0, 15, 2) = {0, 0, 0xD, 0x10};
         return s;
     },
     1, 16 * ROW, true},
    {"NeverReturnsWithinTheCap", Endless, 1, PLAYTHROUGHCAP, false},
    {"NeverReturnsEndsAtTheFirstCapWhateverTheLoops", Endless, 3, PLAYTHROUGHCAP, false},
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }

class SongEnd : public testing::TestWithParam<EndCase> {};

TEST_P(SongEnd, EndsAtTheExactFrame)
{
    const EndCase& c = GetParam();
    const Image image(c.Song());
    const SongLength length = MeasureSong(image.Bytes.data(), c.Loops);
    EXPECT_EQ(length.Frames, c.Frames);
    EXPECT_EQ(length.Ended, c.Ended);
}

INSTANTIATE_TEST_SUITE_P(Songs, SongEnd, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.Name); });

TEST(SongEndCap, AReturnExactlyAtTheCapEndsTheSong)
{
    const Image image(PlainSong(1));
    EXPECT_EQ(MeasureSong(image.Bytes.data(), 1, 64 * ROW).Ended, true);
    const SongLength cut = MeasureSong(image.Bytes.data(), 1, 64 * ROW - 1);
    EXPECT_EQ(cut.Frames, 64 * ROW - 1);
    EXPECT_FALSE(cut.Ended);
}

// A tune with notes in every channel, a jump back and a pattern loop, at speed
// 2 so that it renders quickly.
ModWriterSong Tune()
{
    ModWriterSong song = PlainSong(3);
    song.Sample(1).Data = RampSample(400);
    song.Sample(1).LoopStart = 0;
    song.Sample(1).LoopLength = 200;
    song.Cell(0, 0, 3) = {0, 0, 0xF, 2};
    for (int p = 0; p < 3; p++)
        for (int r = 0; r < ROWS; r += 3)
            song.Cell(p, r, r % 4) = {1, 254 + 20 * ((p + r) % 9), r % 2 ? 4 : 0, r % 2 ? 0x46 : 0x37};
    song.Cell(1, 8, 2) = {0, 0, 0xE, 0x61};
    song.Cell(2, 20, 1) = {0, 0, 0xB, 1};
    return song;
}

}  // namespace

TEST(SongEndRender, TheFileEndsThereAndHoldsTheSameFloatsAsALongerRendering)
{
    TempDir dir;
    const ModWriterSong song = Tune();
    const std::vector<std::uint8_t> bytes = WriteMod(song);
    WriteFile(dir / "tune.mod", std::string(bytes.begin(), bytes.end()));
    const Image image(song);
    const std::int64_t once = MeasureSong(image.Bytes.data(), 1).Frames;
    const std::int64_t twice = MeasureSong(image.Bytes.data(), 2).Frames;
    // Position 1 plays its 64 rows and the 9 looped ones again; position 2
    // jumps back to it from row 20.
    const std::int64_t fromReturn = (64 + 9 + 21) * 2 * 960;
    ASSERT_EQ(once, 64 * 2 * 960 + fromReturn);
    ASSERT_EQ(twice, once + fromReturn);

    const std::string render = BinaryPath("quarnel-render");
    const RunResult songEnd = RunProgram({render, "--format", "f32", dir / "tune.mod", "-"});
    const RunResult loops = RunProgram({render, "--loops", "2", dir / "tune.mod", "-"});
    const RunResult longer = RunProgram({render, "--frames", std::to_string(twice + 1000), dir / "tune.mod", "-"});
    ASSERT_EQ(songEnd.Status, 0) << songEnd.Err;
    ASSERT_EQ(loops.Status, 0) << loops.Err;
    ASSERT_EQ(longer.Status, 0) << longer.Err;
    EXPECT_EQ(songEnd.Err, "");
    ASSERT_EQ(static_cast<std::int64_t>(songEnd.Out.size()), once * 8);
    ASSERT_EQ(static_cast<std::int64_t>(loops.Out.size()), twice * 8);
    EXPECT_TRUE(longer.Out.compare(0, songEnd.Out.size(), songEnd.Out) == 0);
    EXPECT_TRUE(longer.Out.compare(0, loops.Out.size(), loops.Out) == 0);
    EXPECT_NE(songEnd.Out, std::string(songEnd.Out.size(), '\0'));
}

TEST(SongEndRender, ASongThatNeverComesBackStopsAtTheCapAndSaysSo)
{
    TempDir dir;
    const std::vector<std::uint8_t> bytes = WriteMod(Endless());
    WriteFile(dir / "endless.mod", std::string(bytes.begin(), bytes.end()));
    // FLAC keeps the file of this silent song small.
    const RunResult r = RunProgram({BinaryPath("quarnel-render"), dir / "endless.mod", dir / "out.flac"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "quarnel-render: the song did not come back to a row it had played within 999.424 seconds; "
                     "the rendering stops there\n");
    if (access("/usr/bin/soxi", X_OK) != 0)
        GTEST_SKIP() << "sox is not installed, so the file's length goes unchecked";
    EXPECT_EQ(RunProgram({"/usr/bin/soxi", "-s", dir / "out.flac"}).Out, std::to_string(PLAYTHROUGHCAP) + "\n");
}
