// What trackers other than ProTracker meant by the same bytes, tick by tick:
// the first Soundtracker's arpeggio and pitch bend, His Master's Noise's
// tuning, every F as a speed in a song timed by the vertical blank, and the
// ADPCM of packed samples.
#include <gtest/gtest.h>

#include "player/depack.h"
#include "player/songlength.h"
#include "tests/player_rig.h"

using V = PlayerRig::VoiceState;

namespace {

std::vector<int> Periods(PlayerRig& rig, int c, int ticks)
{
    std::vector<int> out;
    for (const V& v : VoiceTicks(rig, c, ticks))
        out.push_back(v.Period);
    return out;
}

}  // namespace

// Stored 428 plays 453. 1xy plays note, +x, +y semitones; 2xy bends up by y
// each later tick, or, with y 0, down by x.
TEST(Ultimate, ArpeggioAndPitchBendTickByTick)
{
    PlayerRig rig(UltimateSong());
    ASSERT_TRUE(rig.Module.Format.Ultimate);
    const std::vector<std::vector<int>> rows = {
        {453, 381, 302, 453, 381, 302},   // 1 37
        {453, 450, 447, 444, 441, 438},   // 2 03
        {453, 458, 463, 468, 473, 478},   // 2 50
        {453, 451, 449, 447, 445, 443},   // 2 12: up by 2, x unused
        {453, 453, 453, 453, 453, 453},   // no effect
    };
    for (std::size_t r = 0; r < rows.size(); r++)
        EXPECT_EQ(Periods(rig, 0, 6), rows[r]) << "row " << r;
}

// The same cells in a later Soundtracker's module are portamentos (1 37
// slides up by 0x37 a tick) and its arpeggio is 0xy.
TEST(Ultimate, LaterSoundtrackersSlideInstead)
{
    ModWriterSong song = UltimateSong();
    song.Cell(0, 5, 1) = {0, 0, 0xC, 0x30};  // an effect the first Soundtracker lacked
    PlayerRig rig(song);
    EXPECT_FALSE(rig.Module.Format.Ultimate);
    EXPECT_EQ(Periods(rig, 0, 6), (std::vector<int>{453, 398, 343, 288, 233, 178}));
    EXPECT_EQ(Periods(rig, 0, 6), (std::vector<int>{453, 456, 459, 462, 465, 468}));
}

// His Master's Noise: a finetune nibble n tunes n sixteenths of a semitone
// down; ProTracker reads the same nibble as eighths, up for 1 to 7.
TEST(HisMastersNoise, FinetuneTunesDownInSixteenths)
{
    const struct {
        int Nibble;
        int Noise, ProTracker;  // the period of stored 428 (453 untuned)
    } cases[] = {
        {0, 453, 453}, {1, 455, 450}, {2, 456, 447}, {7, 465, 431}, {8, 466, 480}, {15, 478, 456},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Nibble);
        for (const char* tag : {"M&K!", "M.K."}) {
            ModWriterSong song = SongWithSample();
            song.Tag = tag;
            song.Sample(1).Finetune = k.Nibble;
            song.Cell(0, 0, 0) = {1, 428, 0, 0};
            song.Cell(0, 1, 0) = {0, 0, 4, 0x42};  // a vibrato rides on the tuned note
            PlayerRig rig(song);
            const int want = tag[1] == '&' ? k.Noise : k.ProTracker;
            EXPECT_EQ(Periods(rig, 0, 1), std::vector<int>{want}) << tag;
            EXPECT_EQ(rig.Chan(0).Period, want);
        }
    }
}

// The vibrato of a tuned note swings about the tuned period.
TEST(HisMastersNoise, ModulationRidesOnTheTuning)
{
    ModWriterSong song = SongWithSample();
    song.Tag = "FEST";
    song.Sample(1).Finetune = 3;
    song.Cell(0, 0, 0) = {1, 428, 4, 0x88};
    PlayerRig rig(song);
    EXPECT_EQ(Periods(rig, 0, 6), (std::vector<int>{458, 458, 469, 473, 469, 458}));
}

// Every F sets the speed when the song is timed by the vertical blank; in
// the CIA's reading F from 32 on sets the tempo.
TEST(VBlank, EveryFIsASpeed)
{
    const struct {
        int Param;
        bool VBlank;
        int Speed, Tempo;
    } cases[] = {
        {0x01, false, 1, 125}, {0x1F, false, 31, 125}, {0x20, false, 6, 32}, {0xFF, false, 6, 255},
        {0x01, true, 1, 125},  {0x20, true, 32, 125},  {0x21, true, 33, 125}, {0xFF, true, 255, 125},
        {0x00, true, 6, 125},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.Param << (k.VBlank ? " vblank" : " cia"));
        ModWriterSong song = SongWithSample();
        song.Cell(0, 0, 0) = {1, 428, 0xF, k.Param};
        Dialect rules;
        rules.VBlank = k.VBlank;
        PlayerRig rig(WriteMod(song), SoundOptions(), &rules);
        rig.Step();
        EXPECT_EQ(rig.Player->TicksPerRow(), k.Speed);
        EXPECT_EQ(rig.Player->BeatsPerMinute(), k.Tempo);
        // The row then lasts its speed in ticks of 20 ms at tempo 125.
        int ticks = 1;
        while (rig.Player->Next().Row == 0 && ticks < 300) {
            rig.Step();
            ticks++;
        }
        EXPECT_EQ(ticks, k.Speed);
    }
}

// The song that is found timed so: 169 s with every F a speed, 599 s read
// with tempos. Shorter, or with a speed and a tempo on one row (a tracker
// that knew both), it stays CIA-timed.
TEST(VBlank, TheSongIsMeasuredAsItIsTimed)
{
    const std::vector<std::uint8_t> file = WriteMod(VBlankSong());
    PlayerRig rig(file);
    ASSERT_TRUE(rig.Module.Format.Rules.VBlank);
    constexpr std::int64_t TICK125 = 960, TICK33 = 48000 * 125 / (33 * 50);
    EXPECT_EQ(MeasureFrom(*rig.Player, 1).Frames, 4 * (31 + 63 * 33) * TICK125);
    Dialect cia;
    PlayerRig tempo(file, SoundOptions(), &cia);
    EXPECT_EQ(MeasureFrom(*tempo.Player, 1).Frames, 31 * TICK125 + (63 * 31 + 3 * 64 * 31) * TICK33);
    ModWriterSong shorter = VBlankSong();
    shorter.SongLength = 3;
    EXPECT_FALSE(PlayerRig(shorter).Module.Format.Rules.VBlank);
    ModWriterSong both = VBlankSong();
    both.Cell(0, 1, 1) = {0, 0, 0xF, 0x1F};
    EXPECT_FALSE(PlayerRig(both).Module.Format.Rules.VBlank);
}

// Each nibble, low one first, adds its delta from the table to a running
// byte that starts at 0 and wraps.
TEST(Adpcm, NibblesDecodeToTheRunningSumOfTheirDeltas)
{
    const std::uint8_t packed[] = {
        // the deltas
        0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80,
        // nibbles, low first: 1 2, 7 7, 8 15, 0 9, 14 14
        0x21, 0x77, 0xF8, 0x90, 0xEE,
    };
    std::int8_t out[12];
    std::fill(std::begin(out), std::end(out), 99);
    EXPECT_EQ(DecodeAdpcm(packed, sizeof packed, out, 12), 10u);
    EXPECT_EQ(std::vector<int>(out, out + 12), (std::vector<int>{1, 3, 67, -125, -126, 2, 2, 0, -64, -128, 99, 99}));
    // No more bytes are written than asked for, nor read than given.
    std::fill(std::begin(out), std::end(out), 99);
    EXPECT_EQ(DecodeAdpcm(packed, sizeof packed, out, 3), 3u);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{1, 3, 67, 99}));
    EXPECT_EQ(DecodeAdpcm(packed, 15, out, 12), 0u);
}

// In a module a packed sample takes half its bytes and a table; the player
// gets its decoded bytes, and the samples after it their own.
TEST(Adpcm, PackedSamplesPlayTheirDecodedBytes)
{
    ModWriterSong song = SongWithSample();
    song.Sample(1).Data = SineSample(200);
    song.Sample(1).Adpcm = true;
    song.Sample(2).Data = RampSample(50);
    song.Sample(3).Data = RampSample(30);
    song.Sample(3).Adpcm = true;
    song.Sample(4).Data = RampSample(10);
    PlayerRig rig(song);
    const auto bytes = [&rig](int i, std::size_t n) {
        return std::vector<std::int8_t>(rig.SampleData(i), rig.SampleData(i) + n);
    };
    EXPECT_EQ(bytes(1, 200), AdpcmRoundTrip(song.Sample(1)));
    EXPECT_EQ(bytes(2, 50), RampSample(50));
    EXPECT_EQ(bytes(3, 30), AdpcmRoundTrip(song.Sample(3)));
    EXPECT_EQ(bytes(4, 10), RampSample(10));
    EXPECT_EQ(rig.Module.MissingBytes, 0);
    // The round trip is close to the sine it packs.
    const std::vector<std::int8_t> sine = SineSample(200), decoded = AdpcmRoundTrip(song.Sample(1));
    for (std::size_t i = 0; i < sine.size(); i++)
        EXPECT_NEAR(decoded[i], sine[i], 24) << i;
}
