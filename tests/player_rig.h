// A player over a module built in memory, stepped tick by tick.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/modplayer.h"
#include "tools/modwriter.h"

struct PlayerRig {
    struct VoiceState {
        int Period;
        int Volume;
        bool operator==(const VoiceState& o) const { return Period == o.Period && Volume == o.Volume; }
    };

    std::vector<std::uint8_t> Image;   // IMAGESIZE bytes, the file at the start
    std::unique_ptr<Paula> Chip;
    std::unique_ptr<ModPlayer> Player;

    explicit PlayerRig(const std::vector<std::uint8_t>& file)
        : Image(IMAGESIZE, 0), Chip(std::make_unique<Paula>())
    {
        std::copy_n(file.begin(), std::min<std::size_t>(file.size(), IMAGESIZE), Image.begin());
        Player = std::make_unique<ModPlayer>(Chip.get(), Image.data());
    }
    explicit PlayerRig(const ModWriterSong& song) : PlayerRig(WriteMod(song)) {}

    // Runs one player tick, as the render driver does at a tick boundary, and
    // returns what the four voices were given.
    std::array<VoiceState, 4> Step()
    {
        Player->Tick();
        std::array<VoiceState, 4> v{};
        for (int c = 0; c < 4; c++)
            v[c] = {Chip->Voices[c].Period, Chip->Voices[c].Volume};
        return v;
    }

    ModPlayer::Chan& Chan(int c) { return Player->Chans[c]; }
};

// A short sample of n bytes, ramp shaped, so that triggers are visible.
inline std::vector<std::int8_t> RampSample(int n)
{
    std::vector<std::int8_t> d(n);
    for (int i = 0; i < n; i++)
        d[i] = static_cast<std::int8_t>((i * 7) % 200 - 100);
    return d;
}

#include <ostream>
#include <string>
#include <utility>

inline void PrintTo(const PlayerRig::VoiceState& v, std::ostream* os) { *os << "{" << v.Period << ", " << v.Volume << "}"; }

// The period and volume that voice c is given on each of the next ticks.
inline std::vector<PlayerRig::VoiceState> VoiceTicks(PlayerRig& rig, int c, int ticks)
{
    std::vector<PlayerRig::VoiceState> out;
    for (int t = 0; t < ticks; t++)
        out.push_back(rig.Step()[c]);
    return out;
}

// For each of the next ticks, 'X' where voice c was started anew and '.'
// where it was not: a trigger always moves the fetch position off the mark
// placed before the tick.
inline std::string TriggerTicks(PlayerRig& rig, int c, int ticks)
{
    constexpr int MARK = 0x7fff0000;
    std::string out;
    for (int t = 0; t < ticks; t++) {
        rig.Chip->Voices[c].SamplePos = MARK;
        rig.Step();
        out += rig.Chip->Voices[c].SamplePos != MARK ? 'X' : '.';
    }
    return out;
}

// The (order position, row) of each of the next rows, as their first ticks
// read them. Stops before the first tick of the row after them.
inline std::vector<std::pair<int, int>> PlayedRows(PlayerRig& rig, int rows)
{
    std::vector<std::pair<int, int>> out;
    for (;;) {
        if (rig.Player->TickInRow == 0) {
            if (static_cast<int>(out.size()) == rows)
                return out;
            out.emplace_back(rig.Player->OrderPos, rig.Player->Row);
        }
        rig.Step();
    }
}

// A song whose sample 1 is a 64-byte ramp at the given header volume.
inline ModWriterSong SongWithSample(int volume = 64)
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(64);
    song.Sample(1).Volume = volume;
    return song;
}

// Notes on all four channels with slides, vibrato, arpeggio and a tempo change.
inline ModWriterSong BusyTune()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(600);
    song.Sample(1).LoopStart = 100;
    song.Sample(1).LoopLength = 200;
    song.Sample(2).Data = RampSample(3000);
    song.Sample(2).Volume = 48;
    song.SongLength = 2;
    song.Orders[1] = 1;
    const int effects[][2] = {{0, 0x47}, {4, 0x38}, {0xA, 0x03}, {1, 0x02}, {3, 0x08}, {0, 0}};
    for (int p = 0; p < 2; p++)
        for (int r = 0; r < 64; r += 2) {
            const int c = (r / 2 + p) % 4;
            const int* fx = effects[(r / 2) % 6];
            song.Cell(p, r, c) = {1 + (r / 2) % 2, 214 + 16 * ((r + 5 * p) % 13), fx[0], fx[1]};
        }
    song.Cell(1, 0, 3) = {0, 0, 0xF, 140};
    return song;
}

// A song of `positions` positions, position p playing pattern p, all empty.
inline ModWriterSong PlainSong(int positions)
{
    ModWriterSong song;
    song.SongLength = positions;
    for (int p = 0; p < positions; p++) {
        song.Orders[p] = static_cast<std::uint8_t>(p);
        song.Cell(p, 0, 0) = {};
    }
    return song;
}
