// The later ticks of a row: slides, modulation, the song-position commands and
// the timed extended commands, tick by tick. A stored period sounds one table
// step lower: 808 plays 856, 404 plays 428, 381 plays 404, 856 plays 907, 113
// plays 120, 57 plays 60, 1616 plays 1712.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/player_rig.h"

using V = PlayerRig::VoiceState;
using Rows = std::vector<std::pair<int, int>>;

namespace {

std::vector<int> Periods(const std::vector<V>& ticks)
{
    std::vector<int> out;
    for (const V& v : ticks)
        out.push_back(v.Period);
    return out;
}

std::vector<int> Volumes(const std::vector<V>& ticks)
{
    std::vector<int> out;
    for (const V& v : ticks)
        out.push_back(v.Volume);
    return out;
}

}  // namespace

TEST(LaterTick, ArpeggioMovesTheVoiceForItsOwnTicksOnly)
{
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 808, 0, 0x37};
    song.Cell(0, 2, 0) = {0, 0, 0xC, 0x20};
    PlayerRig rig(song);
    // Note, +3, +7 semitones; the empty row after it is an arpeggio 0x00,
    // and it and the set-volume row sound the note itself.
    std::vector<V> ticks;
    for (int t = 0; t < 18; t++) {
        ticks.push_back(rig.Step()[0]);
        EXPECT_EQ(rig.Chan(0).Period, 856) << "tick " << t;
    }
    EXPECT_EQ(Periods(ticks), (std::vector<int>{856, 720, 570, 856, 720, 570, 856, 856, 856, 856, 856, 856, 856, 856,
                                                856, 856, 856, 856}));
    EXPECT_EQ(Volumes(ticks), (std::vector<int>{64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 32, 32, 32, 32, 32, 32}));
}

TEST(LaterTick, PortamentoStopsAtThePeriodsOfTheOuterNotes)
{
    struct Case {
        int Stored, Effect, Param;
        std::vector<int> Periods;
    };
    const Case cases[] = {
        {808, 1, 0x10, {856, 840, 824, 808, 792, 776}},
        {808, 2, 0x20, {856, 888, 907, 907, 907, 907}},
        {381, 1, 0x40, {404, 340, 276, 212, 148, 120}},
        {808, 1, 0x00, {856, 856, 856, 856, 856, 856}},      // 00 moves nothing
        {57, 1, 0x00, {60, 60, 60, 60, 60, 60}},             // ... and applies no limit either
        {1616, 2, 0x00, {1712, 1712, 1712, 1712, 1712, 1712}},
        {856, 2, 0x01, {907, 907, 907, 907, 907, 907}},      // the lowest note keeps its pitch
        {113, 1, 0x01, {120, 120, 120, 120, 120, 120}},      // and so does the highest
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.Stored << " " << k.Effect << std::hex << k.Param);
        ModWriterSong song = SongWithSample();
        song.Cell(0, 0, 0) = {1, k.Stored, k.Effect, k.Param};
        PlayerRig rig(song);
        EXPECT_EQ(Periods(VoiceTicks(rig, 0, 6)), k.Periods);
    }
}

TEST(LaterTick, TonePortamentoStopsOnItsTarget)
{
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 381, 0xE, 0x14};  // 404, then 400
    song.Cell(0, 0, 3) = {0, 0, 0xF, 8};
    song.Cell(0, 1, 0) = {0, 404, 3, 8};       // towards 428
    PlayerRig rig(song);
    EXPECT_EQ(Periods(VoiceTicks(rig, 0, 16)),
              (std::vector<int>{400, 400, 400, 400, 400, 400, 400, 400, 400, 408, 416, 424, 428, 428, 428, 428}));
}

TEST(LaterTick, TonePortamentoWithoutANoteSlidesTowardsZero)
{
    ModWriterSong song;
    song.Cell(0, 0, 0) = {0, 0, 2, 0x40};
    song.Cell(0, 1, 0) = {0, 0, 3, 0x70};
    PlayerRig rig(song);
    EXPECT_EQ(Periods(VoiceTicks(rig, 0, 12)), (std::vector<int>{0, 64, 128, 192, 256, 320, 320, 208, 96, 0, 0, 0}));
}

// Each waveform at depth 8 and speed 8 over a row of 8 ticks, notes as
// stored (pal): the note's own period on the first tick, then positions 0 to
// 48, (t x 8) >> 7 periods up in the first half of the cycle and down in the
// second. The swing is as many periods at every pitch.
TEST(LaterTick, VibratoSwingsByTheWaveformTimesTheDepthInPeriods)
{
    struct Case {
        const char* What;
        int Wave, Stored;
        std::vector<int> Periods;
    };
    const Case cases[] = {
        {"sine, C-3", 0, 214, {214, 214, 225, 229, 225, 214, 203, 199}},
        {"sine, C-2", 0, 428, {428, 428, 439, 443, 439, 428, 417, 413}},
        {"ramp", 1, 428, {428, 428, 432, 436, 440, 413, 417, 421}},
        {"square", 2, 428, {428, 443, 443, 443, 443, 413, 413, 413}},
        {"3 is a square too", 3, 856, {856, 871, 871, 871, 871, 841, 841, 841}},
    };
    SoundOptions pal;
    pal.Clock = Clock::Pal;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        ModWriterSong song = SongWithSample();
        song.Cell(0, 0, 0) = {1, k.Stored, 0xE, 0x40 | k.Wave};
        song.Cell(0, 0, 3) = {0, 0, 0xF, 8};
        song.Cell(0, 1, 0) = {1, k.Stored, 4, 0x88};
        PlayerRig rig(song, pal);
        VoiceTicks(rig, 0, 8);
        EXPECT_EQ(Periods(VoiceTicks(rig, 0, 8)), k.Periods);
        EXPECT_EQ(rig.Chan(0).Period, k.Stored);
        EXPECT_EQ(rig.Chan(0).VibPos, 56);
        EXPECT_EQ(rig.Step()[0].Period, k.Stored);  // the next row plays the note again
    }
}

// The same for tremolo, (t x 8) >> 6 volume steps up first, then down,
// within 0 .. 64 however loud the sample's header says it is.
TEST(LaterTick, TremoloSwingsByTheWaveformTimesTheDepthInVolumeSteps)
{
    struct Case {
        const char* What;
        int Wave, Volume;
        std::vector<int> Volumes;
    };
    const Case cases[] = {
        {"sine", 0, 32, {32, 32, 54, 63, 54, 32, 10, 1}},
        {"ramp", 1, 32, {32, 32, 40, 48, 56, 1, 9, 17}},
        {"square", 2, 32, {32, 63, 63, 63, 63, 1, 1, 1}},
        {"square near the top", 3, 60, {60, 64, 64, 64, 64, 29, 29, 29}},
        {"square near the bottom", 2, 10, {10, 41, 41, 41, 41, 0, 0, 0}},
        {"a header volume above 64", 2, 200, {64, 64, 64, 64, 64, 64, 64, 64}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        ModWriterSong song = SongWithSample(k.Volume);
        song.Cell(0, 0, 0) = {1, 808, 0xE, 0x70 | k.Wave};
        song.Cell(0, 0, 3) = {0, 0, 0xF, 8};
        song.Cell(0, 1, 0) = {1, 808, 7, 0x88};
        PlayerRig rig(song);
        VoiceTicks(rig, 0, 8);
        EXPECT_EQ(Volumes(VoiceTicks(rig, 0, 8)), k.Volumes);
        EXPECT_EQ(rig.Chan(0).Volume, k.Volume);
        EXPECT_EQ(rig.Chan(0).TremPos, 56);
    }
}

TEST(LaterTick, VibratoPlaysTheNoteOnTheFirstTickAndMovesOnLaterOnes)
{
    // Sine of depth 1, (t x 1) >> 7: 0 at position 0, +1 (the period up) at
    // 8 to 24, 0 at 32, -1 at 40 to 56. The first tick of each row plays the
    // note's own period and leaves the position where it is.
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 808, 4, 0x81};
    song.Cell(0, 1, 0) = {0, 0, 4, 0x00};
    song.Cell(0, 0, 1) = {0, 0, 4, 0x81};  // no note: no period, but the position moves
    PlayerRig rig(song);
    std::vector<int> periods;
    for (int t = 0; t < 12; t++) {
        const auto v = rig.Step();
        periods.push_back(v[0].Period);
        EXPECT_EQ(v[1].Period, 0);
        if (t == 5) {
            EXPECT_EQ(rig.Chan(1).VibPos, 40);
        }
    }
    EXPECT_EQ(periods, (std::vector<int>{856, 856, 857, 857, 857, 856, 856, 855, 855, 855, 856, 857}));
    EXPECT_EQ(rig.Chan(0).VibPos, 16);
}

// Vibrato rides on the period a slide has reached and leaves it there: the
// voice swings around it, the channel keeps it for the row after.
TEST(LaterTick, VibratoAfterAPortamentoSwingsAroundTheSlidPeriod)
{
    // Square of depth 4: (255 x 4) >> 7 = 7 periods more at positions 0 to
    // 31, 7 less from 32 on; speed 8.
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 808, 0xE, 0x42};
    song.Cell(0, 1, 0) = {0, 0, 2, 0x04};
    song.Cell(0, 2, 0) = {0, 0, 4, 0x84};
    PlayerRig rig(song);
    VoiceTicks(rig, 0, 6);
    EXPECT_EQ(Periods(VoiceTicks(rig, 0, 6)), (std::vector<int>{856, 860, 864, 868, 872, 876}));
    std::vector<int> periods;
    for (int t = 0; t < 12; t++) {
        periods.push_back(rig.Step()[0].Period);
        EXPECT_EQ(rig.Chan(0).Period, 876) << "tick " << t;
    }
    EXPECT_EQ(periods, (std::vector<int>{876, 883, 883, 883, 883, 869, 876, 876, 876, 876, 876, 876}));
}

// Only 3, 4, 7 and 9 remember their parameter: a 00 of the others, and an
// E sub-command with 0, does nothing, not even a limit. The last listed row
// is played after the ones before it, each on its own row after a row with
// note 808 (856), at volume 40; the row after it has a note.
TEST(LaterTick, ZeroParametersRepeatNothing)
{
    struct Case {
        const char* Name;
        std::vector<ModWriterCell> Rows;
        ModWriterCell Beside;  // channel 1 of the last row
        std::vector<int> Periods, Volumes;  // channel 0 over the last row
        std::string Triggers;  // over the last row and the first tick of the next
    };
    const std::vector<int> quiet(6, 40);
    const Case cases[] = {
        {"100", {{0, 0, 1, 0x10}, {0, 0, 1, 0x00}}, {}, std::vector<int>(6, 776), quiet, "......X"},
        {"200", {{0, 0, 2, 0x04}, {0, 0, 2, 0x00}}, {}, std::vector<int>(6, 876), quiet, "......X"},
        {"A00", {{0, 0, 0xA, 0x02}, {0, 0, 0xA, 0x00}}, {}, std::vector<int>(6, 856), std::vector<int>(6, 30),
         "......X"},
        // The tone portamento goes on at the speed of 3; the volume holds.
        {"500", {{0, 404, 3, 0x08}, {0, 0, 5, 0x02}, {0, 0, 5, 0x00}}, {}, {776, 768, 760, 752, 744, 736},
         std::vector<int>(6, 30), "......X"},
        {"600", {{0, 0, 6, 0x02}, {0, 0, 6, 0x00}}, {}, std::vector<int>(6, 856), std::vector<int>(6, 30),
         "......X"},
        {"E10", {{0, 0, 0xE, 0x12}, {0, 0, 0xE, 0x10}}, {}, std::vector<int>(6, 854), quiet, "......X"},
        {"EA0", {{0, 0, 0xE, 0xA2}, {0, 0, 0xE, 0xA0}}, {}, std::vector<int>(6, 856), std::vector<int>(6, 42),
         "......X"},
        {"E90", {{0, 0, 0xE, 0x92}, {0, 0, 0xE, 0x90}}, {}, std::vector<int>(6, 856), quiet, "......X"},
        // EC0 cuts on the first tick, after the sample number has set the volume.
        {"EC0", {{0, 0, 0xE, 0xC2}, {1, 0, 0xE, 0xC0}}, {}, std::vector<int>(6, 856), std::vector<int>(6, 0),
         "......X"},
        // ED0 is no delay: its note starts on the first tick.
        {"ED0", {{0, 808, 0xE, 0xD2}, {0, 404, 0xE, 0xD0}}, {}, std::vector<int>(6, 428), quiet, "X.....X"},
        {"EE0", {{0, 0, 0xE, 0xE1}, {0, 0, 0xE, 0xE0}}, {}, std::vector<int>(6, 856), quiet, "......X"},
        // ... and leaves the delay another channel sets in the same row.
        {"EE0 beside EE1", {{0, 0, 0xE, 0xE0}}, {0, 0, 0xE, 0xE1}, std::vector<int>(12, 856),
         std::vector<int>(12, 40), "............X"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        ModWriterSong song = SongWithSample(40);
        song.Cell(0, 0, 0) = {1, 808, 0, 0};
        const int last = static_cast<int>(k.Rows.size());
        for (int r = 0; r < last; r++)
            song.Cell(0, r + 1, 0) = k.Rows[r];
        song.Cell(0, last, 1) = k.Beside;
        song.Cell(0, last + 1, 0) = {0, 808, 0, 0};
        PlayerRig rig(song);
        while (rig.Player->Next().Row != last || rig.Player->Next().Tick != 0)
            rig.Step();
        std::vector<V> ticks;
        std::string triggers;
        for (bool done = false; !done;) {
            done = rig.Player->Next().Row != last;
            constexpr int MARK = 0x7fff0000;
            rig.Chip->Voices[0].SamplePos = MARK;
            const V v = rig.Step()[0];
            triggers += rig.Chip->Voices[0].SamplePos != MARK ? 'X' : '.';
            if (!done)
                ticks.push_back(v);
        }
        EXPECT_EQ(Periods(ticks), k.Periods);
        EXPECT_EQ(Volumes(ticks), k.Volumes);
        EXPECT_EQ(triggers, k.Triggers);
    }
}

TEST(LaterTick, VibratoWithSpeedZeroHoldsItsPosition)
{
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 808, 0xE, 0x42};  // square
    song.Cell(0, 1, 0) = {0, 0, 4, 0x01};
    PlayerRig rig(song);
    VoiceTicks(rig, 0, 6);
    EXPECT_EQ(Periods(VoiceTicks(rig, 0, 6)), (std::vector<int>{856, 857, 857, 857, 857, 857}));
    EXPECT_EQ(rig.Chan(0).VibPos, 0);
}

// A depth never set gives a modulation of 0: vibrato leaves the period where
// the slide before it left it and tremolo adds nothing, while the positions
// still advance.
TEST(LaterTick, DepthZeroModulatesByNothing)
{
    ModWriterSong song = SongWithSample(32);
    song.Cell(0, 0, 0) = {1, 808, 1, 0x10};
    song.Cell(0, 1, 0) = {0, 0, 4, 0x80};
    song.Cell(0, 1, 1) = {1, 808, 7, 0x80};
    PlayerRig rig(song);
    EXPECT_EQ(Periods(VoiceTicks(rig, 0, 6)), (std::vector<int>{856, 840, 824, 808, 792, 776}));
    std::vector<V> tremolo;
    std::vector<int> vibrato;
    for (int t = 0; t < 6; t++) {
        const auto v = rig.Step();
        vibrato.push_back(v[0].Period);
        tremolo.push_back(v[1]);
    }
    EXPECT_EQ(vibrato, (std::vector<int>{776, 776, 776, 776, 776, 776}));
    EXPECT_EQ(tremolo, (std::vector<V>(6, V{856, 32})));
    EXPECT_EQ(rig.Chan(0).VibPos, 40);
    EXPECT_EQ(rig.Chan(1).TremPos, 40);
}

TEST(LaterTick, TremoloActsOnlyInItsOwnRowsAndItsPositionWaits)
{
    // Square of depth 4 at speed 15, (255 x 4) >> 6 = 15: the first tick
    // plays the volume itself, then +15 at positions 0, 15, 30 and -15 at
    // 45, 60; the next tremolo row goes on from position 11.
    ModWriterSong song = SongWithSample(32);
    song.Cell(0, 0, 0) = {1, 808, 0xE, 0x72};
    song.Cell(0, 1, 0) = {0, 0, 7, 0xF4};
    song.Cell(0, 3, 0) = {0, 0, 7, 0x00};
    PlayerRig rig(song);
    VoiceTicks(rig, 0, 6);
    EXPECT_EQ(Volumes(VoiceTicks(rig, 0, 18)),
              (std::vector<int>{32, 47, 47, 47, 17, 17, 32, 32, 32, 32, 32, 32, 32, 47, 47, 17, 17, 47}));
    EXPECT_EQ(rig.Chan(0).Volume, 32);
}

TEST(LaterTick, VolumeSlides)
{
    struct Case {
        int Start, Effect, Param;
        std::vector<int> Voice;
        int Channel;  // the channel's volume after the row
    };
    const Case cases[] = {
        {20, 0xA, 0x12, {20, 21, 22, 23, 24, 25}, 25},  // both nibbles: only up
        {20, 0xA, 0x02, {20, 18, 16, 14, 12, 10}, 10},
        {62, 0xA, 0x10, {62, 63, 64, 64, 64, 64}, 64},
        {5, 0xA, 0x02, {5, 3, 1, 0, 0, 0}, 0},
        {200, 0xA, 0x10, {64, 64, 64, 64, 64, 64}, 64},   // a header volume drops to 64
        {200, 0xA, 0x01, {64, 64, 64, 64, 64, 64}, 195},  // or falls by the step
        {20, 0x5, 0x20, {20, 22, 24, 26, 28, 30}, 30},
        {20, 0x6, 0x03, {20, 17, 14, 11, 8, 5}, 5},
        {20, 0xA, 0x00, {20, 20, 20, 20, 20, 20}, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.Start << " " << k.Effect << std::hex << k.Param);
        ModWriterSong song = SongWithSample(k.Start);
        song.Cell(0, 0, 0) = {1, 808, k.Effect, k.Param};
        PlayerRig rig(song);
        EXPECT_EQ(Volumes(VoiceTicks(rig, 0, 6)), k.Voice);
        EXPECT_EQ(rig.Chan(0).Volume, k.Channel);
    }
}

TEST(LaterTick, PositionJump)
{
    struct Case {
        int Speed, Param;
        std::pair<int, int> Next;  // position and row after the jump row
    };
    const Case cases[] = {
        {2, 0x01, {1, 0}},
        {2, 0x02, {2, 0}},
        {2, 0x03, {0, 0}},  // at the song length
        {2, 0xFF, {0, 0}},
        {6, 0x02, {2, 0}},
        {1, 0x02, {2, 0}},  // speed 1: at the end of the row's only tick
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << k.Speed << " B" << std::hex << k.Param);
        ModWriterSong song;
        song.SongLength = 3;
        song.Orders = {0, 1, 2};
        song.Cell(0, 0, 0) = {0, 0, 0xB, k.Param};
        song.Cell(0, 0, 1) = {0, 0, 0xF, k.Speed};
        PlayerRig rig(song);
        EXPECT_EQ(PlayedRows(rig, 2)[1], k.Next);
    }
}

// At speed 1 the row's only tick is also its last: B, D and E6 act once all
// channels have done their first-tick work, in channel order, the speed the
// row itself sets included. Channel 3 sets speed 1 on row 0.
TEST(LaterTick, AtSpeedOneJumpsBreaksAndLoopsActAfterTheFirstTick)
{
    struct Case {
        const char* What;
        std::vector<std::tuple<int, int, ModWriterCell>> Cells;  // row, channel, cell
        Rows Played;
    };
    const Case cases[] = {
        {"a break", {{2, 0, {0, 0, 0xD, 0x05}}}, {{0, 0}, {0, 1}, {0, 2}, {1, 5}, {1, 6}}},
        {"in the row that sets the speed", {{0, 0, {0, 0, 0xD, 0x03}}}, {{0, 0}, {1, 3}, {1, 4}}},
        {"a jump, then a break in the position chosen", {{1, 0, {0, 0, 0xB, 2}}, {1, 1, {0, 0, 0xD, 0x10}}},
         {{0, 0}, {0, 1}, {2, 10}, {2, 11}}},
        {"a pattern loop", {{1, 0, {0, 0, 0xE, 0x60}}, {2, 0, {0, 0, 0xE, 0x61}}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
        {"a delayed row: past the target", {{1, 0, {0, 0, 0xD, 0x05}}, {1, 1, {0, 0, 0xE, 0xE2}}},
         {{0, 0}, {0, 1}, {1, 6}, {1, 7}}},
        {"a row that sets speed 2 breaks on its second tick", {{1, 0, {0, 0, 0xD, 0x07}}, {1, 3, {0, 0, 0xF, 2}}},
         {{0, 0}, {0, 1}, {1, 7}, {1, 8}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        ModWriterSong song;
        song.SongLength = 4;
        song.Orders = {0, 1, 2, 3};
        song.Cell(0, 0, 3) = {0, 0, 0xF, 1};
        for (const auto& [row, channel, cell] : k.Cells)
            song.Cell(0, row, channel) = cell;
        PlayerRig rig(song);
        EXPECT_EQ(PlayedRows(rig, static_cast<int>(k.Played.size())), k.Played);
    }
}

TEST(LaterTick, PatternBreak)
{
    struct Case {
        int Param;
        std::pair<int, int> Next;
    };
    const Case cases[] = {
        {0x00, {1, 0}},
        {0x10, {1, 10}},
        {0x1F, {1, 25}},  // the low digit is not limited to 9
        {0x63, {1, 63}},
        {0x64, {1, 0}},   // a row above 63 is row 0
        {0x9F, {1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "D" << std::hex << k.Param);
        ModWriterSong song = SongWithSample();
        song.SongLength = 4;
        song.Orders = {0, 1, 2, 3};
        song.Cell(0, 0, 0) = {0, 0, 0xD, k.Param};
        song.Cell(1, 25, 1) = {1, 404, 0, 0};
        PlayerRig rig(song);
        EXPECT_EQ(PlayedRows(rig, 2)[1], k.Next);
        // The cells of the row broken to are the ones played.
        EXPECT_EQ(rig.Step()[1].Period, k.Next == std::make_pair(1, 25) ? 428 : 0);
    }
}

TEST(LaterTick, PositionCommandsInSeveralChannelsActInChannelOrder)
{
    struct Case {
        const char* Name;
        ModWriterCell Cells[4];
        std::pair<int, int> Next;
    };
    const Case cases[] = {
        // A break after a jump or break picks the row in the position already chosen.
        {"B then D", {{0, 0, 0xB, 2}, {0, 0, 0xD, 0x10}, {}, {}}, {2, 10}},
        {"D then B", {{0, 0, 0xD, 0x10}, {0, 0, 0xB, 2}, {}, {}}, {2, 0}},
        {"two D", {{0, 0, 0xD, 0x05}, {}, {}, {0, 0, 0xD, 0x10}}, {1, 10}},
        {"two B", {{}, {}, {0, 0, 0xB, 5}, {0, 0, 0xB, 3}}, {3, 0}},
        {"B then D above 63", {{0, 0, 0xB, 4}, {}, {0, 0, 0xD, 0x70}, {}}, {4, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        ModWriterSong song;
        song.SongLength = 8;
        song.Orders = {0, 1, 2, 3, 4, 5, 6, 7};
        for (int c = 0; c < 4; c++)
            song.Cell(0, 0, c) = k.Cells[c];
        PlayerRig rig(song);
        EXPECT_EQ(PlayedRows(rig, 2)[1], k.Next);
    }
}

TEST(LaterTick, PatternLoop)
{
    struct Case {
        const char* Name;
        std::vector<std::pair<int, ModWriterCell>> Cells[2];  // by channel: (row, cell)
        std::vector<int> Rows;
    };
    const Case cases[] = {
        {"three times", {{{1, {0, 0, 0xE, 0x60}}, {3, {0, 0, 0xE, 0x62}}}, {}},
         {0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5}},
        {"no loop start: row 0", {{}, {{2, {0, 0, 0xE, 0x61}}}}, {0, 1, 2, 0, 1, 2, 3}},
        {"two loops: the higher channel's jump holds",
         {{{1, {0, 0, 0xE, 0x60}}, {3, {0, 0, 0xE, 0x61}}}, {{2, {0, 0, 0xE, 0x60}}, {3, {0, 0, 0xE, 0x61}}}},
         {0, 1, 2, 3, 2, 3, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        ModWriterSong song;
        song.Cell(0, 0, 3) = {0, 0, 0xF, 2};
        for (int c = 0; c < 2; c++)
            for (const auto& rc : k.Cells[c])
                song.Cell(0, rc.first, c) = rc.second;
        PlayerRig rig(song);
        std::vector<int> rows;
        for (const auto& pr : PlayedRows(rig, static_cast<int>(k.Rows.size())))
            rows.push_back(pr.second);
        EXPECT_EQ(rows, k.Rows);
        EXPECT_EQ(rig.Chan(0).LoopCount, 0);
        EXPECT_EQ(rig.Chan(1).LoopCount, 0);
    }
}

TEST(LaterTick, RetriggerCountsItsOwnValue)
{
    struct Case {
        ModWriterCell Row0, Row1;
        std::string Triggers;  // over both rows, at speed 6
    };
    const Case cases[] = {
        {{1, 808, 0xE, 0x93}, {}, "X..X........",},
        {{1, 808, 0xE, 0x92}, {0, 0, 0xE, 0x90}, "X.X.X......."},  // E90 never retriggers
        {{1, 808, 0xE, 0x92}, {0, 0, 0xE, 0x93}, "X.X.X.X..X.."},
        {{1, 808, 0xE, 0x96}, {}, "X..........."},  // the row never reaches tick 6
        {{1, 808, 0xE, 0x90}, {}, "X..........."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Triggers);
        ModWriterSong song = SongWithSample();
        song.Cell(0, 0, 0) = k.Row0;
        song.Cell(0, 1, 0) = k.Row1;
        PlayerRig rig(song);
        EXPECT_EQ(TriggerTicks(rig, 0, 12), k.Triggers);
    }
}

TEST(LaterTick, NoteCutOnItsTickOnly)
{
    struct Case {
        int Param, Then, RowDelay;  // E param of row 0 and row 1; row delay of row 0
        std::vector<int> Volumes;   // over 12 ticks
    };
    const Case cases[] = {
        {0xC3, 0, 0, {40, 40, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0xC2, 0xC0, 0, {40, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // EC0 cuts on the first tick
        {0xC2, 0xC4, 0, {40, 40, 0, 0, 0, 0, 40, 40, 40, 40, 0, 0}},
        {0xC6, 0, 0, {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
        {0xC0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // after the note has started
        {0xC8, 0, 1, {40, 40, 40, 40, 40, 40, 40, 40, 0, 0, 0, 0}},
        {0xCC, 0, 1, {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "E" << k.Param << " E" << k.Then << " delay " << k.RowDelay);
        ModWriterSong song = SongWithSample(40);
        song.Cell(0, 0, 0) = {1, 808, 0xE, k.Param};
        if (k.Then)
            song.Cell(0, 1, 0) = {1, 0, 0xE, k.Then};
        if (k.RowDelay)
            song.Cell(0, 0, 1) = {0, 0, 0xE, 0xE0 | k.RowDelay};
        PlayerRig rig(song);
        EXPECT_EQ(Volumes(VoiceTicks(rig, 0, 12)), k.Volumes);
    }
}

TEST(LaterTick, NoteDelayTriggersOnItsTickOnly)
{
    struct Case {
        int Param, Then, RowDelay;  // E param of row 0 and row 1; row delay of row 0
        std::string Triggers;       // over 12 ticks
    };
    const Case cases[] = {
        {0xD2, 0, 0, "..X........."},
        {0xD2, 0xD0, 0, "..X........."},  // ED0 without a note: nothing to trigger
        {0xD2, 0xD3, 0, "..X......X.."},
        {0xD5, 0, 0, ".....X......"},
        {0xD6, 0, 0, "............"},
        {0xD0, 0, 0, "X..........."},     // ED0 is no delay
        {0xD8, 0, 1, "........X..."},
        {0xDC, 0, 1, "............"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "E" << k.Param << " E" << k.Then << " delay " << k.RowDelay);
        ModWriterSong song = SongWithSample();
        song.Cell(0, 0, 0) = {1, 808, 0xE, k.Param};
        if (k.Then)
            song.Cell(0, 1, 0) = {0, 0, 0xE, k.Then};
        if (k.RowDelay)
            song.Cell(0, 0, 1) = {0, 0, 0xE, 0xE0 | k.RowDelay};
        PlayerRig rig(song);
        EXPECT_EQ(TriggerTicks(rig, 0, 12), k.Triggers);
    }
}

// The delayed trigger sounds the cell's own note when it has one, and the
// channel's note when it has none; until then the note of the cell is unused.
TEST(LaterTick, NoteDelaySoundsTheCellsNote)
{
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(0, 1, 0) = {0, 404, 0xE, 0xD2};
    song.Cell(0, 2, 0) = {0, 0, 0xE, 0xD3};
    song.Cell(0, 3, 0) = {0, 1616, 0xE, 0xD6};  // never reached
    song.Cell(0, 0, 1) = {1, 404, 0xE, 0xD1};   // on a channel that never had a note

    PlayerRig rig(song);
    EXPECT_EQ(Periods(VoiceTicks(rig, 0, 6)), (std::vector<int>(6, 856)));
    EXPECT_EQ(Periods(VoiceTicks(rig, 0, 6)), (std::vector<int>{856, 856, 428, 428, 428, 428}));
    EXPECT_EQ(rig.Chan(0).Note, 26);
    EXPECT_EQ(Periods(VoiceTicks(rig, 0, 12)), (std::vector<int>(12, 428)));
    EXPECT_EQ(rig.Chan(0).Note, 26);

    PlayerRig again(song);
    EXPECT_EQ(TriggerTicks(again, 0, 24), "X.......X......X........");
    PlayerRig fresh(song);
    EXPECT_EQ(Periods(VoiceTicks(fresh, 1, 3)), (std::vector<int>{0, 428, 428}));
}

// A jump inside a row lengthened by a row delay acts on tick Speed - 1; the
// remaining ticks read the target row, and the row after it is played next:
// the target row itself is never played from its first tick. Jumps and
// breaks in two channels combine there as in any other row.
TEST(LaterTick, JumpInsideADelayedRow)
{
    struct Case {
        ModWriterCell Jump, Second;  // channels 0 and 3 of the delayed row
        std::vector<int> Periods;    // channel 2 over the 6 ticks of the delayed row
        std::pair<int, int> AfterJump, Next;
    };
    const std::vector<int> x37 = {856, 855, 570, 856, 720, 570}, x5C = {856, 855, 428, 856, 640, 428};
    const Case cases[] = {
        {{0, 0, 0xB, 1}, {}, x5C, {1, 0}, {1, 1}},
        {{0, 0, 0xD, 0x05}, {}, x37, {1, 5}, {1, 6}},
        {{0, 0, 0xD, 0x70}, {}, x5C, {1, 0}, {1, 1}},  // above 63: row 0
        {{0, 0, 0xD, 0x63}, {}, {856, 855, 808, 856, 808, 808}, {1, 63}, {2, 0}},
        {{0, 0, 0xB, 2}, {0, 0, 0xD, 0x05}, x5C, {2, 5}, {2, 6}},
        {{0, 0, 0xD, 0x05}, {0, 0, 0xB, 2}, x37, {2, 0}, {2, 1}},
        {{0, 0, 0xD, 0x05}, {0, 0, 0xD, 0x70}, x5C, {1, 0}, {1, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.Jump.Effect << " " << k.Jump.Param << ", " << k.Second.Effect << " "
                                        << k.Second.Param);
        ModWriterSong song = SongWithSample();
        song.SongLength = 3;
        song.Orders = {0, 1, 2};
        song.Cell(0, 0, 2) = {1, 808, 0, 0};
        song.Cell(0, 0, 3) = {0, 0, 0xF, 2};
        song.Cell(0, 1, 0) = k.Jump;
        song.Cell(0, 1, 1) = {0, 0, 0xE, 0xE2};
        song.Cell(0, 1, 2) = {0, 0, 1, 0x01};
        song.Cell(0, 1, 3) = k.Second;
        // Later ticks take no parameter from a cell they did not start, so
        // arpeggios show which cells are read.
        song.Cell(1, 0, 2) = {0, 0, 0, 0x5C};
        song.Cell(1, 5, 2) = {0, 0, 0, 0x37};
        song.Cell(2, 0, 2) = {0, 0, 0, 0x37};
        song.Cell(2, 5, 2) = {0, 0, 0, 0x5C};
        for (int p = 0; p < 3; p++)
            song.Cell(p, 63, 2) = {0, 0, 0, 0x11};
        PlayerRig rig(song);
        VoiceTicks(rig, 2, 2);
        std::vector<int> periods;
        for (int t = 0; t < 6; t++) {
            periods.push_back(rig.Step()[2].Period);
            if (t >= 1 && t < 5) {
                EXPECT_EQ(rig.NextRow(), k.AfterJump) << "tick " << t;
            }
        }
        EXPECT_EQ(periods, k.Periods);
        EXPECT_EQ(rig.NextRow(), k.Next);
    }
}

// 8xy, E3x, E8x and EFx do nothing: over the row holding one and the row
// after it, voice, channel and song go exactly as with 000 in its place,
// while a vibrato and a tremolo set up before are ready to be taken up.
TEST(LaterTick, IgnoredCommandsChangeNothing)
{
    // Period, volume, vibrato and tremolo positions, speed, tempo, row,
    // started anew, LED.
    using Tick = std::tuple<int, int, int, int, int, int, int, bool, bool>;
    const auto play = [](const ModWriterCell& cell) {
        ModWriterSong song = SongWithSample(40);
        song.Cell(0, 0, 0) = {1, 808, 4, 0x48};
        song.Cell(0, 1, 0) = {0, 0, 7, 0x46};
        song.Cell(0, 2, 0) = cell;
        song.Cell(0, 3, 0) = {0, 0, 0, 0};
        PlayerRig rig(song);
        VoiceTicks(rig, 0, 12);
        std::vector<Tick> ticks;
        for (int t = 0; t < 12; t++) {
            constexpr int MARK = 0x7fff0000;
            rig.Chip->Voices[0].SamplePos = MARK;
            const V v = rig.Step()[0];
            const ModPlayer::Chan& chan = rig.Chan(0);
            ticks.emplace_back(v.Period, v.Volume, chan.VibPos, chan.TremPos, rig.Player->TicksPerRow(),
                               rig.Player->BeatsPerMinute(), rig.Player->Next().Row,
                               rig.Chip->Voices[0].SamplePos != MARK, rig.Player->LedOn());
        }
        return ticks;
    };
    const std::vector<Tick> none = play({0, 0, 0, 0});
    for (const ModWriterCell& cell : {ModWriterCell{0, 0, 8, 0x80}, ModWriterCell{0, 0, 0xE, 0x31},
                                      ModWriterCell{0, 0, 0xE, 0x8E}, ModWriterCell{0, 0, 0xE, 0xF3}}) {
        SCOPED_TRACE(testing::Message() << std::hex << cell.Effect << cell.Param);
        EXPECT_EQ(play(cell), none);
    }
}
