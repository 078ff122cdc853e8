// The replayer's insides, for the tests and fuzzers that check them tick by
// tick or as the loader left them, and that put a player where no song
// would take it. Everything else goes through ModPlayer's own interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>

#include "player/modplayer.h"

struct PlayerProbe {
    // One tick at once, outside the schedule of frames: what is left of
    // the current tick stays as it was.
    static void Tick(ModPlayer& p) { p.Tick(); }
    // Starts channel c's note of cell outside any tick.
    static void TrigNote(ModPlayer& p, int c, const ModPattern::Event& cell)
    {
        p.VoiceBlocks[c].Start = false;
        p.VoiceBlocks[c].Queue = false;
        p.TrigNote(c, cell);
    }
    static ModChan& Chan(ModPlayer& p, int c) { return p.Chans[c]; }

    // Where the loader found each sample's bytes (null: none) and how many
    // bytes of the image follow them; the cells of each decoded pattern.
    static const std::int8_t* SampleData(const ModPlayer& p, int sampleNo) { return p.SamplePtrs[sampleNo]; }
    static int SampleBytes(const ModPlayer& p, int sampleNo) { return p.SampleBytes[sampleNo]; }
    static const ModPattern::Event& Cell(const ModPlayer& p, int pattern, int row, int channel)
    {
        return p.Patterns[pattern].Events[p.ChannelCount * row + channel];
    }

    // The frames left of the tick running; 0: a tick is due.
    static int TickLeft(const ModPlayer& p) { return p.TickLeft; }
    static int RowDelay(const ModPlayer& p) { return p.RowDelay; }
    static void SetTempo(ModPlayer& p, int tempo) { p.CalcTickRate(tempo); }
    static void SetSpeed(ModPlayer& p, int speed) { p.Speed = speed; }
    static void Reset(ModPlayer& p) { p.Reset(); }
    // Lets playback run through all 128 song positions before it wraps.
    static void OpenEveryPosition(ModPlayer& p) { p.SongLength = ORDERSLOTS; }

    // Everything that places and times the ticks, and the channels' state:
    // two players that agree on both play on alike.
    static auto Sequence(const ModPlayer& p)
    {
        return std::make_tuple(p.Speed, p.Tempo, p.TickLen, p.TickLeft, p.TickInRow, p.Row, p.OrderPos, p.RowDelay,
                               p.Jumped);
    }
    static bool SameChannels(const ModPlayer& a, const ModPlayer& b)
    {
        return std::memcmp(a.Chans, b.Chans, sizeof a.Chans) == 0;
    }
};
