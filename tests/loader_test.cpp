// The loader: what each stored byte of a module becomes, where patterns and
// sample data are found, and images that promise more than 4 MiB can hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/player_rig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Image offset of a pointer into the rig's image.
std::ptrdiff_t OffsetIn(const PlayerRig& rig, const void* p)
{
    return static_cast<const std::uint8_t*>(p) - rig.Image.data();
}

const ModPlayer::Pattern::Event& EventAt(const PlayerRig& rig, int pattern, int row, int channel)
{
    return PlayerProbe::Cell(*rig.Player, pattern, row, channel);
}

void ExpectEvent(const ModPlayer::Pattern::Event& e, int sampleNo, int note, int effect, int param)
{
    EXPECT_EQ(e.SampleNo, sampleNo);
    EXPECT_EQ(e.Note, note);
    EXPECT_EQ(e.Effect, effect);
    EXPECT_EQ(e.Param, param);
}

// Renders frames of output through the render driver, as the host would.
void Play(PlayerRig& rig, int frames)
{
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    rig.Render(out.data(), static_cast<unsigned long>(frames));
}

// Every sample pointer lies inside the image, and its byte count reaches
// exactly to the image's end.
void ExpectSamplesInsideImage(const PlayerRig& rig)
{
    EXPECT_EQ(rig.SampleData(0), nullptr);
    for (int i = 1; i < SAMPLESLOTS; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(rig.SampleData(i), nullptr);
        const std::ptrdiff_t at = OffsetIn(rig, rig.SampleData(i));
        EXPECT_GE(at, PATTERNOFFSET);
        EXPECT_LT(at, IMAGESIZE);
        EXPECT_EQ(at + PlayerProbe::SampleBytes(*rig.Player, i), IMAGESIZE);
    }
}

}  // namespace

TEST(Loader, CellBytesDecodeIntoSampleNoteEffectAndParameter)
{
    ModWriterSong song;
    song.Cell(0, 0, 1) = {5, 0, 0, 0};          // a sample number without a note
    song.Cell(0, 63, 3) = {0x2A, 428, 15, 0x7D}; // the last cell of the pattern
    Bytes file = WriteMod(song);
    const Bytes cell = {0x13, 0x58, 0x2C, 0x40};
    std::copy(cell.begin(), cell.end(), file.begin() + PATTERNOFFSET);
    PlayerRig rig(file);

    ExpectEvent(EventAt(rig, 0, 0, 0), 18, 13, 12, 64);  // period 0x358 = 856
    ExpectEvent(EventAt(rig, 0, 0, 1), 5, 0, 0, 0);
    ExpectEvent(EventAt(rig, 0, 63, 3), 0x2A, 25, 15, 0x7D);
    ExpectEvent(EventAt(rig, 0, 0, 2), 0, 0, 0, 0);
}

TEST(Loader, StoredPeriodsMatchTheNearestBasePeriod)
{
    struct Case {
        int Period, Note;
    };
    const Case cases[] = {
        {856, 13},  {900, 12}, {1664, 1},  // 1664 lies halfway: the longer period wins
        {4095, 1},  {1712, 1}, {57, 60}, {29, 60},
        {28, 0},    {1, 0},    {0, 0},   // nearer to "no note" than to 57
        {113, 48},  {110, 48}, {111, 48}, {112, 48}, {109, 49},
    };
    ModWriterSong song;
    int row = 0;
    for (const Case& c : cases)
        song.Cell(0, row++, 0).Period = c.Period;
    PlayerRig rig(song);
    row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Period);
        EXPECT_EQ(EventAt(rig, 0, row++, 0).Note, c.Note);
    }
}

namespace {

// The plain search the decoder's table stands for: the nearest base period,
// the first of two as near, "no note" (period 0) taking part.
int NearestNote(int period)
{
    int note = 0;
    for (int k = 1; k < BASENOTES; k++)
        if (std::abs(period - BasePTable[k]) < std::abs(period - BasePTable[note]))
            note = k;
    return note;
}

}  // namespace

TEST(Loader, EveryStoredPeriodGetsTheNoteOfThePlainSearch)
{
    for (int period = 0; period < PERIODS; period++)
        ASSERT_EQ(ModPattern::FindNote(period), NearestNote(period)) << "period " << period;
}

TEST(Loader, HeadersAreRewrittenInPlaceAndReachedWithoutSlotZero)
{
    ModWriterSong song;
    song.Title = "header";
    song.Sample(1).Name = "first";
    song.Sample(1).LengthWords = 0x0010;
    song.Sample(1).Volume = 200;
    song.Sample(1).LoopStart = 0x1234;
    song.Sample(1).LoopLength = 0x0102;
    song.Sample(31).LengthWords = 0xFEDC;
    Bytes file = WriteMod(song);
    // Finetune bytes of samples 1 to 4, high nibble and all.
    const std::uint8_t fineBytes[] = {0x07, 0x08, 0x0F, 0xF3};
    for (int i = 0; i < 4; i++)
        file[HEADEROFFSET + HEADERBYTES * i + 24] = fineBytes[i];
    PlayerRig rig(file);
    ModPlayer& p = *rig.Player;

    EXPECT_EQ(OffsetIn(rig, &p.SampleInfo(1)), HEADEROFFSET);
    EXPECT_EQ(OffsetIn(rig, &p.SampleInfo(31)), HEADEROFFSET + 30 * HEADERBYTES);

    const int fineValues[] = {7, -8, -1, 3};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(p.SampleInfo(i + 1).Finetune, fineValues[i]) << "finetune byte " << int(fineBytes[i]);

    // The image itself now holds little-endian words and a signed finetune.
    const std::uint8_t* h = rig.Image.data() + HEADEROFFSET;
    const Bytes rewritten(h + 22, h + 30);
    EXPECT_EQ(rewritten, (Bytes{0x10, 0x00, 0x07, 200, 0x34, 0x12, 0x02, 0x01}));
    EXPECT_EQ(std::memcmp(h, "first", 6), 0);
    EXPECT_EQ(p.SampleInfo(1).Length, 0x0010);
    EXPECT_EQ(p.SampleInfo(1).LoopStart, 0x1234);
    EXPECT_EQ(p.SampleInfo(1).LoopLength, 0x0102);
    EXPECT_EQ(p.SampleInfo(31).Length, 0xFEDC);
    EXPECT_EQ(rig.Image[HEADEROFFSET + 30 * HEADERBYTES + 22], 0xDC);
    EXPECT_EQ(p.SampleInfo(1).Volume, 200);
}

TEST(Loader, SampleDataFollowsThePatternsInSampleOrder)
{
    ModWriterSong song;
    song.Cell(0, 0, 0) = {};  // pattern 0 is stored, and the data follows it
    song.Sample(1).Data = RampSample(32);  // 16 words, stored as 0x00 0x10
    song.Sample(2).Data = {1, 2, 3, 4, 5, 6};
    song.Sample(3).LengthWords = 0;       // shares its pointer with sample 4
    song.Sample(4).Data = RampSample(2);
    PlayerRig rig(song);
    ModPlayer& p = *rig.Player;

    EXPECT_EQ(rig.Image[HEADEROFFSET + 22], 0x10);
    EXPECT_EQ(p.DecodedPatterns(), 1);
    const std::ptrdiff_t expected[] = {2108, 2108 + 32, 2108 + 38, 2108 + 38, 2108 + 40, 2108 + 40};
    for (int i = 1; i <= 6; i++)
        EXPECT_EQ(OffsetIn(rig, rig.SampleData(i)), expected[i - 1]) << "sample " << i;
    EXPECT_EQ(PlayerProbe::SampleBytes(p, 1), IMAGESIZE - 2108);
    EXPECT_EQ(std::vector<std::int8_t>(rig.SampleData(2), rig.SampleData(2) + 6), song.Sample(2).Data);
    EXPECT_EQ(rig.SampleData(0), nullptr);
    EXPECT_EQ(PlayerProbe::SampleBytes(p, 0), 0);
}

TEST(Loader, PatternCountComesFromAllOrderEntries)
{
    struct Case {
        const char* What;
        int SongLength;
        std::vector<std::pair<int, int>> Entries;  // (position, pattern number)
        int PatternCount;
    };
    const Case cases[] = {
        {"all zero", 1, {}, 1},
        {"entry 9 beyond the song length", 2, {{0, 3}, {1, 1}, {100, 9}}, 10},
        {"highest entry 127", 128, {{127, 127}}, 128},
        {"entry 128 counts as 127", 1, {{5, 128}}, 128},
        {"entries of 200 count as 127", 3, {{0, 200}, {1, 200}, {2, 4}}, 128},
        {"entries of 255", 1, {{0, 255}}, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ModWriterSong song;
        song.SongLength = c.SongLength;
        for (const auto& e : c.Entries)
            song.Orders[e.first] = static_cast<std::uint8_t>(e.second);
        PlayerRig rig(song);
        ModPlayer& p = *rig.Player;
        EXPECT_EQ(p.DecodedPatterns(), c.PatternCount);
        EXPECT_EQ(p.StoredSongLength(), c.SongLength);
        for (const auto& e : c.Entries)
            EXPECT_EQ(p.PatternAt(e.first), e.second);
        EXPECT_EQ(OffsetIn(rig, rig.SampleData(1)), PATTERNOFFSET + PATTERNBYTES * c.PatternCount);
        Play(rig, 3000);
    }
}

TEST(Loader, PatternsAreDecodedUpToPatternCountOnly)
{
    // Four patterns stored, but the orders name only 0 and 1: the sample data
    // starts where pattern 2 is stored, and patterns 2 and 3 stay empty.
    ModWriterSong song;
    song.SongLength = 2;
    song.Orders[1] = 1;
    for (int pattern = 0; pattern < 4; pattern++)
        song.Cell(pattern, 0, 0) = {1, 428, 0xC, pattern + 1};
    song.Sample(1).Data = RampSample(8);
    PlayerRig rig(song);
    ModPlayer& p = *rig.Player;

    EXPECT_EQ(p.DecodedPatterns(), 2);
    ExpectEvent(EventAt(rig, 0, 0, 0), 1, 25, 0xC, 1);
    ExpectEvent(EventAt(rig, 1, 0, 0), 1, 25, 0xC, 2);
    ExpectEvent(EventAt(rig, 2, 0, 0), 0, 0, 0, 0);
    ExpectEvent(EventAt(rig, 3, 0, 0), 0, 0, 0, 0);
    const int dataAt = PATTERNOFFSET + 2 * PATTERNBYTES;
    EXPECT_EQ(OffsetIn(rig, rig.SampleData(1)), dataAt);
    // Sample 1 "plays" pattern 2's first cell: sample 1, period 428, effect C 03.
    const Bytes played(rig.SampleData(1), rig.SampleData(1) + 4);
    EXPECT_EQ(played, (Bytes{0x01, 0xAC, 0x1C, 0x03}));
}

TEST(Loader, TitleIsCutAfterTwentyBytes)
{
    ModWriterSong song;
    song.Title = "ABCDEFGHIJKLMNOPQRST";  // fills the field: no zero follows
    song.Sample(1).Name = "sample name";  // the bytes right after the title
    PlayerRig full(song);
    EXPECT_STREQ(full.Player->Title(), "ABCDEFGHIJKLMNOPQRST");

    song.Title = "short";
    PlayerRig shortTitle(song);
    EXPECT_STREQ(shortTitle.Player->Title(), "short");
}

TEST(Loader, SongLengthIsTakenAsStored)
{
    for (int length : {0, 1, 128, 255}) {
        ModWriterSong song;
        song.SongLength = length;
        PlayerRig rig(song);
        EXPECT_EQ(rig.Player->StoredSongLength(), length);
        EXPECT_EQ(rig.Player->DecodedPatterns(), 1);
    }
}

// Hostile images: none of them may make the loader or the first seconds of
// play read outside the image (the sanitizer build checks every access).

TEST(LoaderHostile, AllBytesFF)
{
    PlayerRig rig(Bytes(IMAGESIZE, 0xFF));
    ModPlayer& p = *rig.Player;
    EXPECT_EQ(p.DecodedPatterns(), 128);
    EXPECT_EQ(p.StoredSongLength(), 255);
    EXPECT_EQ(p.SampleInfo(1).Finetune, -1);
    ExpectEvent(EventAt(rig, 127, 63, 3), 255, 1, 15, 255);
    ExpectSamplesInsideImage(rig);
    // The last sample starts inside but has fewer bytes left than it declares.
    EXPECT_EQ(OffsetIn(rig, rig.SampleData(31)), PATTERNOFFSET + 128 * PATTERNBYTES + 30 * 2 * 0xFFFF);
    EXPECT_LT(PlayerProbe::SampleBytes(p, 31), 2 * 0xFFFF);

    // The cells name sample 255, which is ignored; start every sample by hand.
    for (int i = 1; i < SAMPLESLOTS; i++) {
        ModPlayer::Chan& chan = rig.Chan(i % CHANNELS);
        chan.SampleNo = i;
        chan.Note = 1;
        chan.FxParam[9] = 255;
        rig.Trigger(i % CHANNELS, ModPlayer::Pattern::Event{i, 1, 9, 255});
        Play(rig, 500);
    }
}

TEST(LoaderHostile, SampleLengthsSummingPastTheImageEnd)
{
    // 128 patterns and 31 samples of 65535 words: 4,195,326 bytes declared.
    ModWriterSong song;
    song.Orders[1] = 127;
    for (int i = 1; i <= 31; i++) {
        song.Sample(i).LengthWords = 0xFFFF;
        song.Sample(i).LoopStart = 0xFFFE;
        song.Sample(i).LoopLength = 0xFFFF;
    }
    for (int c = 0; c < CHANNELS; c++)
        song.Cell(0, 0, c) = {28 + c, 113, 9, 0xFF};
    PlayerRig rig(song);
    ModPlayer& p = *rig.Player;

    ExpectSamplesInsideImage(rig);
    // Even so, the furthest any sample can start is inside the image.
    EXPECT_EQ(OffsetIn(rig, rig.SampleData(31)), 4064256);
    EXPECT_EQ(PlayerProbe::SampleBytes(p, 31), IMAGESIZE - 4064256);
    Play(rig, 48000);
}
