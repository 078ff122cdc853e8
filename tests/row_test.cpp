// The first tick of a row and the song sequencing, tick by tick, as the voices
// see them. A stored period sounds one table step lower: 808 plays 856, 404
// plays 428, 428 plays 453, 856 plays 907, 113 plays 120, 1616 plays 1712.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "tests/player_rig.h"

using V = PlayerRig::VoiceState;
using Rows = std::vector<std::pair<int, int>>;

namespace {

// Speed set in channel 3 of the first row.
void SetSpeed(ModWriterSong& song, int speed) { song.Cell(0, 0, 3) = {0, 0, 0xF, speed}; }

// Plays the current row to its end; returns what voice 0 was given on each tick.
std::vector<V> PlayRow(PlayerRig& rig)
{
    std::vector<V> ticks;
    do
        ticks.push_back(rig.Step()[0]);
    while (rig.Player->Next().Tick != 0);
    return ticks;
}

}  // namespace

TEST(FirstTick, UntouchedChannelsGiveTheirVoicesPeriodAndVolumeZero)
{
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 428, 0, 0};
    PlayerRig rig(song);
    const auto v = rig.Step();
    EXPECT_EQ(v[0], (V{453, 64}));
    for (int c = 1; c < 4; c++)
        EXPECT_EQ(v[c], (V{0, 0})) << "channel " << c;
}

TEST(FirstTick, SampleNumberWithoutNoteSetsVolumeAndFinetuneButKeepsTheVoicePlaying)
{
    ModWriterSong song = SongWithSample();
    song.Sample(2).Data = RampSample(32);
    song.Sample(2).Volume = 20;
    song.Sample(2).Finetune = -8;
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(0, 1, 0) = {2, 0, 0, 0};
    song.Cell(0, 2, 0) = {0, 808, 0, 0};

    PlayerRig rig(song);
    EXPECT_EQ(VoiceTicks(rig, 0, 2), (std::vector<V>{{856, 64}, {856, 20}}));
    EXPECT_EQ(rig.Chip->Voices[0].SampleData, rig.SampleData(1));
    EXPECT_EQ(rig.Chan(0).Finetune, -8);
    // The next note plays the new sample, at its finetune: a semitone down.
    EXPECT_EQ(VoiceTicks(rig, 0, 1), (std::vector<V>{{907, 20}}));
    EXPECT_EQ(rig.Chip->Voices[0].SampleData, rig.SampleData(2));

    PlayerRig again(song);
    EXPECT_EQ(TriggerTicks(again, 0, 3), "X.X");
}

TEST(FirstTick, NoteWithoutSampleNumberRestartsTheSampleAtTheChannelVolume)
{
    ModWriterSong song = SongWithSample();
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(0, 1, 0) = {0, 0, 0xC, 32};
    song.Cell(0, 2, 0) = {0, 404, 0, 0};

    PlayerRig rig(song);
    EXPECT_EQ(VoiceTicks(rig, 0, 3), (std::vector<V>{{856, 64}, {856, 32}, {428, 32}}));
    EXPECT_EQ(rig.Chip->Voices[0].SampleData, rig.SampleData(1));
    PlayerRig again(song);
    EXPECT_EQ(TriggerTicks(again, 0, 3), "X.X");
}

TEST(FirstTick, TonePortamentoNoteTakesTheSampleSettingsWithoutATrigger)
{
    for (int effect : {3, 5}) {
        SCOPED_TRACE(effect);
        ModWriterSong song = SongWithSample();
        song.Sample(2).Data = RampSample(32);
        song.Sample(2).Volume = 20;
        song.Sample(2).Finetune = -8;
        SetSpeed(song, 1);
        song.Cell(0, 0, 0) = {1, 808, 0, 0};
        song.Cell(0, 1, 0) = {2, 404, effect, 0};

        PlayerRig rig(song);
        EXPECT_EQ(VoiceTicks(rig, 0, 2), (std::vector<V>{{856, 64}, {856, 20}}));
        EXPECT_EQ(rig.Chan(0).Note, 26);
        EXPECT_EQ(rig.Chan(0).SampleNo, 2);
        EXPECT_EQ(rig.Chan(0).Finetune, -8);
        EXPECT_EQ(rig.Chip->Voices[0].SampleData, rig.SampleData(1));
        PlayerRig again(song);
        EXPECT_EQ(TriggerTicks(again, 0, 2), "X.");
    }
}

TEST(FirstTick, SpeedOrTempo)
{
    struct Case {
        int Param, Speed, TickLen;
    };
    const Case cases[] = {
        {0x00, 6, 960},   // ignored
        {0x01, 1, 960},
        {0x1F, 31, 960},
        {0x20, 6, 3750},  // tempo 32
        {0x21, 6, 3636},
        {0x96, 6, 800},   // tempo 150
        {0xFF, 6, 470},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Param);
        ModWriterSong song;
        song.Cell(0, 0, 0) = {0, 0, 0xF, k.Param};
        PlayerRig rig(song);
        EXPECT_EQ(PlayRow(rig).size(), static_cast<std::size_t>(k.Speed));
        EXPECT_EQ(rig.Player->TicksPerRow(), k.Speed);
        EXPECT_EQ(rig.Player->TickFrames(), k.TickLen);
    }
}

TEST(FirstTick, TwoChannelsSettingSpeedAndTempoInOneRow)
{
    struct Case {
        int Params[4];  // effect F per channel; -1 = no effect
        int Speed, TickLen;
    };
    const Case cases[] = {
        {{0x03, 0x04, -1, -1}, 4, 960},     // the higher channel holds
        {{-1, -1, 0x40, 0x50}, 6, 1500},    // tempo 80 over 64
        {{0x03, 0x50, -1, -1}, 3, 1500},    // both take effect
        {{-1, -1, 0x50, 0x03}, 3, 1500},
        {{0x04, 0x00, -1, -1}, 4, 960},     // F00 is no speed
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.Params[0] << " " << k.Params[1] << " " << k.Params[2] << " " << k.Params[3]);
        ModWriterSong song;
        for (int c = 0; c < 4; c++)
            if (k.Params[c] >= 0)
                song.Cell(0, 0, c) = {0, 0, 0xF, k.Params[c]};
        PlayerRig rig(song);
        rig.Step();
        EXPECT_EQ(rig.Player->TicksPerRow(), k.Speed);
        EXPECT_EQ(rig.Player->TickFrames(), k.TickLen);
    }
}

TEST(FirstTick, SpeedOneLeavesNoLaterTicksUnlessTheRowIsDelayed)
{
    ModWriterSong song = SongWithSample();
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 1, 0x10};
    for (int r = 1; r <= 4; r++)
        song.Cell(0, r, 0) = {0, 0, 1, 0x10};
    song.Cell(0, 4, 3) = {0, 0, 0xE, 0xE1};

    PlayerRig rig(song);
    EXPECT_EQ(VoiceTicks(rig, 0, 7), (std::vector<V>{{856, 64}, {856, 64}, {856, 64}, {856, 64},
                                                     {856, 64}, {840, 64}, {840, 64}}));
}

TEST(FirstTick, SetVolumeStopsAt64)
{
    const std::pair<int, int> cases[] = {{0x00, 0}, {0x20, 32}, {0x40, 64}, {0x41, 64}, {0xFF, 64}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first);
        ModWriterSong song = SongWithSample(10);
        song.Cell(0, 0, 0) = {1, 808, 0xC, k.first};
        PlayerRig rig(song);
        EXPECT_EQ(rig.Step()[0], (V{856, k.second}));
        EXPECT_EQ(rig.Chan(0).Volume, k.second);
    }
}

TEST(FirstTick, HeaderVolumeAbove64StaysInTheChannelWhileTheVoiceGets64)
{
    ModWriterSong song = SongWithSample(200);
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(0, 1, 0) = {0, 0, 0xE, 0xB8};
    song.Cell(0, 2, 0) = {0, 0, 0xE, 0xA1};
    song.Cell(0, 3, 0) = {0, 0, 0xE, 0xB1};

    PlayerRig rig(song);
    const int channel[] = {200, 192, 64, 63};
    const int voice[] = {64, 64, 64, 63};
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(rig.Step()[0].Volume, voice[t]) << "tick " << t;
        EXPECT_EQ(rig.Chan(0).Volume, channel[t]) << "tick " << t;
    }
}

TEST(FirstTick, TremoloOffsetIsAddedBeforeTheVolumeIsClamped)
{
    // Square tremolo of depth 10 at speed 15, (255 x 10) >> 6 = 39: the
    // volume itself on the first tick, +39 at positions 0, 15, 30, then -39
    // at 45 and 60.
    ModWriterSong song = SongWithSample(60);
    song.Sample(2).Data = RampSample(64);
    song.Sample(2).Volume = 5;
    song.Cell(0, 0, 0) = {1, 808, 0xE, 0x72};
    song.Cell(0, 0, 1) = {2, 808, 0xE, 0x72};
    song.Cell(0, 1, 0) = {0, 0, 7, 0xFA};
    song.Cell(0, 1, 1) = {0, 0, 7, 0xFA};

    PlayerRig rig(song);
    std::vector<int> loud, quiet;
    for (int t = 0; t < 18; t++) {
        const auto v = rig.Step();
        loud.push_back(v[0].Volume);
        quiet.push_back(v[1].Volume);
    }
    EXPECT_EQ(loud, (std::vector<int>{60, 60, 60, 60, 60, 60, 60, 64, 64, 64, 21, 21, 60, 60, 60, 60, 60, 60}));
    EXPECT_EQ(quiet, (std::vector<int>{5, 5, 5, 5, 5, 5, 5, 44, 44, 44, 0, 0, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(rig.Chan(0).Volume, 60);
    EXPECT_EQ(rig.Chan(1).Volume, 5);
}

TEST(FirstTick, FineSlidesStopAtThePeriodsOfTheOuterNotes)
{
    struct Case {
        int Stored, Param, Period;
    };
    const Case cases[] = {
        {856, 0x21, 907},   // the lowest note keeps its pitch
        {1616, 0x21, 907},  // a period beyond the limit is pulled back at once
        {113, 0x11, 120},   // the highest note keeps its pitch
        {57, 0x11, 120},
        {808, 0x2F, 871},
        {808, 0x1F, 841},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.Stored << " E" << std::hex << k.Param);
        ModWriterSong song = SongWithSample();
        song.Cell(0, 0, 0) = {1, k.Stored, 0xE, k.Param};
        PlayerRig rig(song);
        EXPECT_EQ(rig.Step()[0].Period, k.Period);
    }
}

TEST(FirstTick, ExtendedValueZeroDoesNothing)
{
    ModWriterSong song = SongWithSample(30);
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 0xE, 0x23};
    song.Cell(0, 1, 0) = {0, 0, 0xE, 0x20};
    song.Cell(0, 2, 0) = {0, 0, 0xE, 0x12};
    song.Cell(0, 3, 0) = {0, 0, 0xE, 0x10};
    song.Cell(0, 4, 0) = {0, 0, 0xE, 0xA5};
    song.Cell(0, 5, 0) = {0, 0, 0xE, 0xA0};
    song.Cell(0, 6, 0) = {0, 0, 0xE, 0xB0};  // no fine volume down yet
    song.Cell(0, 0, 1) = {1, 808, 0xE, 0x10};  // no fine slide up yet

    PlayerRig rig(song);
    EXPECT_EQ(VoiceTicks(rig, 0, 7), (std::vector<V>{{859, 30}, {859, 30}, {857, 30}, {857, 30},
                                                     {857, 35}, {857, 35}, {857, 35}}));
    PlayerRig again(song);
    EXPECT_EQ(again.Step()[1].Period, 856);
}

TEST(FirstTick, WaveformSubcommandsSelectWaveAndRetrigger)
{
    // Row 0 selects the waveform, row 1 runs vibrato and tremolo (depth 1,
    // speed 8) up to position 40, row 2 starts a new note with both effects,
    // which swing from its second tick on: by (t x 1) >> 7 periods and
    // (t x 1) >> 6 volume steps, the other way from position 32 on.
    struct Case {
        int X, Wave, NoRetrig;
        int Period, Volume;  // of the voices on row 2's second tick
    };
    const Case cases[] = {
        {0, 0, 0, 856, 32},  // sine, restarted at position 0, where it is 0
        {2, 2, 0, 857, 35},  // square, restarted: 255
        {3, 3, 0, 857, 35},  // 3 is a square too
        {4, 0, 4, 855, 30},  // sine, kept at position 40: 180
        {5, 1, 4, 855, 30},  // ramp, kept at position 40: 255 - 64
        {6, 2, 4, 855, 29},  // square, kept at position 40
        {7, 3, 4, 855, 29},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.X);
        ModWriterSong song = SongWithSample(32);
        song.Cell(0, 0, 0) = {1, 808, 0xE, 0x40 | k.X};
        song.Cell(0, 0, 1) = {1, 808, 0xE, 0x70 | k.X};
        song.Cell(0, 1, 0) = {0, 0, 4, 0x81};
        song.Cell(0, 1, 1) = {0, 0, 7, 0x81};
        song.Cell(0, 2, 0) = {0, 808, 4, 0};
        song.Cell(0, 2, 1) = {0, 808, 7, 0};
        PlayerRig rig(song);
        for (int t = 0; t < 12; t++)
            rig.Step();
        EXPECT_EQ(rig.Chan(0).VibWave, k.Wave);
        EXPECT_EQ(rig.Chan(0).VibNoRetrig, k.NoRetrig);
        EXPECT_EQ(rig.Chan(1).TremWave, k.Wave);
        EXPECT_EQ(rig.Chan(1).TremNoRetrig, k.NoRetrig);
        const auto first = rig.Step();
        EXPECT_EQ(first[0].Period, 856);
        EXPECT_EQ(first[1].Volume, 32);
        const auto v = rig.Step();
        EXPECT_EQ(v[0].Period, k.Period);
        EXPECT_EQ(v[1].Volume, k.Volume);
    }
}

TEST(FirstTick, SetFinetuneTunesTheCellsOwnNoteAndTheNextOnes)
{
    struct Case {
        int X, Finetune, Period;
    };
    // Eighths of a semitone: -8 is exactly the semitone below.
    const Case cases[] = {{0, 0, 856}, {1, 1, 850}, {7, 7, 814}, {8, -8, 907}, {15, -1, 862}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.X);
        ModWriterSong song = SongWithSample();
        song.Sample(1).Finetune = 3;  // the cell's sample sets it first, E5x after it
        SetSpeed(song, 1);
        song.Cell(0, 0, 0) = {1, 808, 0xE, 0x50 | k.X};
        song.Cell(0, 1, 0) = {0, 808, 0, 0};
        // Without a note E5x waits for the next one.
        song.Cell(0, 0, 1) = {1, 808, 0, 0};
        song.Cell(0, 1, 1) = {0, 0, 0xE, 0x50 | k.X};
        song.Cell(0, 2, 1) = {0, 808, 0, 0};
        PlayerRig rig(song);
        std::vector<V> own, later;
        for (int t = 0; t < 3; t++) {
            const auto v = rig.Step();
            own.push_back(v[0]);
            later.push_back(v[1]);
        }
        EXPECT_EQ(std::vector<V>(own.begin(), own.begin() + 2), (std::vector<V>{{k.Period, 64}, {k.Period, 64}}));
        EXPECT_EQ(later[1], later[0]);
        EXPECT_EQ(later[2], (V{k.Period, 64}));
        EXPECT_EQ(rig.Chan(0).Finetune, k.Finetune);
    }
}

TEST(FirstTick, RowDelayRepeatsTheRowsTicks)
{
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 808, 1, 0x01};
    song.Cell(0, 0, 1) = {0, 0, 0xE, 0xE2};
    song.Cell(0, 1, 1) = {0, 0, 0xE, 0xE0};  // no delay: nothing is remembered
    song.Cell(0, 2, 2) = {0, 0, 0xE, 0xE0};  // a channel that never gave one

    PlayerRig rig(song);
    const std::vector<V> first = PlayRow(rig);
    std::vector<std::size_t> lengths{first.size()};
    for (int row = 1; row < 4; row++)
        lengths.push_back(PlayRow(rig).size());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{18, 6, 6, 6}));
    // The later-tick effects go on through the repeated ticks.
    EXPECT_EQ(first[1], (V{855, 64}));
    EXPECT_EQ(first.back(), (V{839, 64}));
}

TEST(FirstTick, RetriggerStartsOnceOnTheFirstTick)
{
    ModWriterSong song = SongWithSample();
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 0xE, 0x93};  // note and retrigger: one trigger
    song.Cell(0, 1, 0) = {0, 0, 0xE, 0x93};    // no note: the first tick triggers
    song.Cell(0, 0, 1) = {1, 808, 0xE, 0x92};
    song.Cell(0, 1, 1) = {0, 0, 0xE, 0x90};    // E90 never triggers
    PlayerRig rig(song);
    EXPECT_EQ(TriggerTicks(rig, 0, 2), "XX");
    EXPECT_EQ(rig.Chan(0).RetrigCount, 0);
    PlayerRig again(song);
    EXPECT_EQ(TriggerTicks(again, 1, 2), "X.");
}

TEST(Sequencing, WrapsAfterRow63AndAfterTheLastPosition)
{
    ModWriterSong song = SongWithSample();
    song.SongLength = 2;
    song.Orders[0] = 0;
    song.Orders[1] = 1;
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(0, 63, 0) = {0, 404, 0, 0};
    song.Cell(1, 0, 0) = {0, 428, 0, 0};

    PlayerRig rig(song);
    const Rows rows = PlayedRows(rig, 129);
    EXPECT_EQ(rows[63], std::make_pair(0, 63));
    EXPECT_EQ(rows[64], std::make_pair(1, 0));
    EXPECT_EQ(rows[127], std::make_pair(1, 63));
    EXPECT_EQ(rows[128], std::make_pair(0, 0));

    PlayerRig again(song);
    const auto v = VoiceTicks(again, 0, 129);
    EXPECT_EQ(v[62].Period, 856);
    EXPECT_EQ(v[63].Period, 428);
    EXPECT_EQ(v[64].Period, 453);
    EXPECT_EQ(v[128].Period, 856);
}

TEST(Sequencing, SongLengthZeroRepeatsThePatternAtPositionZero)
{
    ModWriterSong song = SongWithSample();
    song.SongLength = 0;
    song.Orders[0] = 1;
    song.Orders[1] = 0;
    song.Cell(0, 0, 0) = {1, 428, 0, 0};  // position 1, never played
    song.Cell(1, 0, 0) = {1, 808, 0xF, 1};
    song.Cell(1, 63, 0) = {0, 404, 0, 0};

    PlayerRig rig(song);
    const Rows rows = PlayedRows(rig, 130);
    EXPECT_EQ(rows[64], std::make_pair(0, 0));
    EXPECT_EQ(rows[129], std::make_pair(0, 1));
    PlayerRig again(song);
    for (const V& v : VoiceTicks(again, 0, 130))
        EXPECT_TRUE(v.Period == 856 || v.Period == 428) << v.Period;
}

// Sample numbers name slots 1 to 31; a larger one is read as no sample.
TEST(ChosenLimits, SampleNumberAbove31IsIgnoredButTheRestOfTheCellActs)
{
    ModWriterSong song = SongWithSample();
    song.Sample(2).Data = RampSample(64);
    SetSpeed(song, 2);
    song.Cell(0, 0, 0) = {1, 808, 0xC, 0x10};
    song.Cell(0, 1, 0) = {40, 404, 0, 0};
    song.Cell(0, 2, 0) = {255, 0, 1, 0x22};

    PlayerRig rig(song);
    EXPECT_EQ(VoiceTicks(rig, 0, 6), (std::vector<V>{{856, 16}, {856, 16}, {428, 16}, {428, 16}, {428, 16}, {394, 16}}));
    EXPECT_EQ(rig.Chan(0).SampleNo, 1);
    EXPECT_EQ(rig.Chan(0).FxParam[1], 0x22);
    EXPECT_EQ(rig.Chip->Voices[0].SampleData, rig.SampleData(1));
}

// Order entries name patterns 0 to 127; a larger one plays 64 empty rows.
// The player sits at the start of memory filled with cells of note 2, sample
// 2 and effect 2, so that a read past its patterns would sound.
TEST(ChosenLimits, OrderEntryOf128OrMorePlaysAnEmptyPattern)
{
    ModWriterSong song = SongWithSample();
    song.SongLength = 3;
    song.Orders[0] = 0;
    song.Orders[1] = 200;
    song.Orders[2] = 1;
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(1, 0, 0) = {0, 404, 0, 0};
    // Not what 200 plays: the last pattern, nor 200 with its top bit cleared.
    song.Cell(72, 0, 0) = {0, 1616, 0, 0};
    song.Cell(127, 0, 0) = {0, 1616, 0, 0};

    const std::vector<std::uint8_t> file = WriteMod(song);
    std::vector<std::uint8_t> image(IMAGESIZE, 0);
    std::copy(file.begin(), file.end(), image.begin());
    std::vector<std::int32_t> arena((sizeof(ModPlayer) + 128 * sizeof(ModPlayer::Pattern)) / sizeof(std::int32_t), 2);
    ModPlayer* player = new (arena.data()) ModPlayer(image.data(), 4);

    for (int t = 0; t < 128; t++) {
        PlayerProbe::Tick(*player);
        ASSERT_EQ((V{player->Voices()[0].Period, player->Voices()[0].Volume}), (V{856, 64})) << "tick " << t;
    }
    PlayerProbe::Tick(*player);
    EXPECT_EQ((V{player->Voices()[0].Period, player->Voices()[0].Volume}), (V{428, 64}));
    EXPECT_EQ(player->Next().Position, 2);
    player->~ModPlayer();
}

// A song length above 128 plays the 128 positions of the order list.
TEST(ChosenLimits, OrderPositionWrapsAt128WhateverTheSongLength)
{
    ModWriterSong song = SongWithSample();
    song.SongLength = 200;
    song.Orders[127] = 1;
    SetSpeed(song, 1);
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(1, 0, 0) = {0, 404, 0, 0};

    PlayerRig rig(song);
    const Rows rows = PlayedRows(rig, 128 * 64 + 1);
    EXPECT_EQ(rows[127 * 64], std::make_pair(127, 0));
    EXPECT_EQ(rows[128 * 64], std::make_pair(0, 0));
    EXPECT_EQ(rig.Step()[0].Period, 856);
}

// Row can leave 0..63 after a jump: an E60 that runs after an earlier
// channel's position jump remembers row -1, and looping to it plays a row -1,
// which reads empty cells, neither the pattern before nor row 63.
TEST(ChosenLimits, RowsOutsideThePatternReadEmptyCells)
{
    ModWriterSong song = SongWithSample();
    song.SongLength = 2;
    song.Orders[0] = 0;
    song.Orders[1] = 1;
    SetSpeed(song, 2);
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(0, 1, 0) = {0, 0, 0xB, 1};
    song.Cell(0, 1, 1) = {0, 0, 0xE, 0x60};
    song.Cell(1, 0, 0) = {0, 404, 0, 0};
    song.Cell(1, 0, 1) = {0, 0, 0xE, 0x61};
    for (int c = 0; c < 4; c++) {
        song.Cell(0, 63, c) = {1, 1616, 0xC, 0x20};
        song.Cell(1, 63, c) = {1, 57, 0xC, 0x20};
    }

    PlayerRig rig(song);
    EXPECT_EQ(PlayedRows(rig, 2), (Rows{{0, 0}, {0, 1}}));
    EXPECT_EQ(rig.Chan(1).LoopRow, -1);
    EXPECT_EQ(PlayedRows(rig, 4), (Rows{{1, 0}, {1, -1}, {1, 0}, {1, 1}}));

    PlayerRig again(song);
    for (int t = 0; t < 12; t++) {
        const auto v = again.Step();
        EXPECT_EQ(v[0], (V{t < 4 ? 856 : 428, 64})) << "tick " << t;
        for (int c = 1; c < 4; c++)
            EXPECT_EQ(v[c], (V{0, 0})) << "tick " << t << " channel " << c;
    }
}
