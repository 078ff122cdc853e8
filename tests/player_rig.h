// A player over a module built in memory, stepped tick by tick.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/format.h"
#include "player/machine.h"
#include "player/modplayer.h"
#include "tests/player_probe.h"
#include "tools/modwriter.h"

struct PlayerRig {
    struct VoiceState {
        int Period;
        int Volume;
        bool operator==(const VoiceState& o) const { return Period == o.Period && Volume == o.Volume; }
    };

    std::vector<std::uint8_t> Image;   // IMAGESIZE bytes, the file at the start
    std::unique_ptr<ModPlayer> Player;
    std::unique_ptr<Machine> Board;
    Paula* Chip;                       // the board's
    PreparedModule Module;             // what the file is; a file that is none plays as it is

    // Prepares the file as the programs do before the player is built; rules,
    // where given, stand for what recognition found.
    explicit PlayerRig(const std::vector<std::uint8_t>& file, const SoundOptions& sound = SoundOptions(),
                       const Dialect* rules = nullptr)
        : Image(IMAGESIZE, 0)
    {
        const std::size_t size = std::min<std::size_t>(file.size(), IMAGESIZE);
        std::copy_n(file.begin(), size, Image.begin());
        Module = PrepareModule(Image.data(), size);
        // A file that is none plays as four channels.
        Player = std::make_unique<ModPlayer>(Image.data(), Module.Format.Playable ? Module.Format.Channels : 4, sound,
                                             rules ? *rules : Module.Format.Rules);
        Board = std::make_unique<Machine>(sound, Player->Channels());
        Chip = &Board->Chip;
    }
    explicit PlayerRig(const ModWriterSong& song, const SoundOptions& sound = SoundOptions())
        : PlayerRig(WriteMod(song), sound) {}

    // Runs one player tick, as the render driver does at a tick boundary, and
    // returns what the four voices were given.
    std::array<VoiceState, 4> Step()
    {
        PlayerProbe::Tick(*Player);
        Chip->Take(Player->Voices(), Player->Channels());
        std::array<VoiceState, 4> v{};
        for (int c = 0; c < 4; c++)
            v[c] = {Chip->Voices[c].Period, Chip->Voices[c].Volume};
        return v;
    }

    ModPlayer::Chan& Chan(int c) { return PlayerProbe::Chan(*Player, c); }
    // The song position and row of the tick due next.
    std::pair<int, int> NextRow() const { return {Player->Next().Position, Player->Next().Row}; }
    // Where the loader found sample sampleNo's bytes; null: none.
    const std::int8_t* SampleData(int sampleNo) const { return PlayerProbe::SampleData(*Player, sampleNo); }

    // Renders frames frames as the programs do.
    void Render(float* out, long frames) { Board->Render(*Player, out, frames); }
    // Starts channel c's note of cell at once, outside any tick.
    void Trigger(int c, const ModPlayer::Pattern::Event& cell)
    {
        PlayerProbe::TrigNote(*Player, c, cell);
        Chip->Take(Player->Voices(), Player->Channels());
    }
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
        const ModPlayer::Place next = rig.Player->Next();
        if (next.Tick == 0) {
            if (static_cast<int>(out.size()) == rows)
                return out;
            out.emplace_back(next.Position, next.Row);
        }
        rig.Step();
    }
}

// One cycle of a sine of n bytes at full scale, for tonal notes.
inline std::vector<std::int8_t> SineSample(int n)
{
    std::vector<std::int8_t> d(n);
    for (int i = 0; i < n; i++)
        d[i] = static_cast<std::int8_t>(std::lround(127.0 * std::sin(2.0 * 3.14159265358979 * i / n)));
    return d;
}

// Rows between the solo notes of SoloChannels, and the first of them.
constexpr int SOLOROWS = 3;
constexpr int SOLOFIRST = 1;

// A module of the given channels in which each channel in turn sounds alone:
// channel c plays a looped sine at row SOLOFIRST + SOLOROWS * c, each at its
// own pitch, and is silenced (C00) two rows later.
inline ModWriterSong SoloChannels(int channels, const std::string& tag)
{
    ModWriterSong song;
    song.Channels = channels;
    song.Tag = tag;
    song.Sample(1).Data = SineSample(128);
    song.Sample(1).LoopLength = 64;
    const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int c = 0; c < channels; c++) {
        const int row = SOLOFIRST + SOLOROWS * c;
        song.Cell(row / 64, row % 64, c) = {1, periods[c % 8], 0, 0};
        song.Cell((row + 2) / 64, (row + 2) % 64, c) = {0, 0, 0xC, 0};
    }
    const int patterns = static_cast<int>(song.Patterns.size());
    song.SongLength = patterns;
    for (int p = 0; p < patterns; p++)
        song.Orders[p] = static_cast<std::uint8_t>(p);
    return song;
}

// A song whose sample 1 is a 64-byte ramp at the given header volume.
inline ModWriterSong SongWithSample(int volume = 64)
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(64);
    song.Sample(1).Volume = volume;
    return song;
}

// A song timed by the vertical blank: speed 31 on its first row and F21 on
// the next, four positions. With F21 read as tempo 33 it plays 599 s; read
// as speed 33, 169 s.
inline ModWriterSong VBlankSong()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(64);
    song.SongLength = 4;
    song.Cell(0, 0, 0) = {1, 428, 0xF, 0x1F};
    song.Cell(0, 1, 0) = {0, 0, 0xF, 0x21};
    return song;
}

// A 15-sample module of the first Soundtracker: 1xy arpeggios and 2xy
// pitch bends, up by y or else down by x, and no other effect.
inline ModWriterSong UltimateSong()
{
    ModWriterSong song;
    song.SampleSlots = 15;
    song.Sample(1).Data = RampSample(64);
    song.Cell(0, 0, 0) = {1, 428, 1, 0x37};
    song.Cell(0, 1, 0) = {1, 428, 2, 0x03};
    song.Cell(0, 2, 0) = {1, 428, 2, 0x50};
    song.Cell(0, 3, 0) = {1, 428, 2, 0x12};
    song.Cell(0, 4, 0) = {1, 428, 0, 0};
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

// A module of songs laid out one after the other: song k covers the given
// number of positions and jumps back to its first one at the given row of its
// last. Each song plays sample 1 once on its first row, on channel k % 4.
inline ModWriterSong Songs(const std::vector<std::pair<int, int>>& songs)
{
    int positions = 0;
    for (const auto& s : songs)
        positions += s.first;
    ModWriterSong song = PlainSong(positions);
    song.Sample(1).Data = RampSample(64);
    int first = 0;
    for (std::size_t k = 0; k < songs.size(); k++) {
        const int last = first + songs[k].first - 1;
        song.Cell(first, 0, static_cast<int>(k % 4)) = {1, 428, 0, 0};
        song.Cell(last, songs[k].second, 3) = {0, 0, 0xB, first};
        first = last + 1;
    }
    return song;
}

// A short tune with a note, so that renderings are not silent, written to path.
inline void WriteTune(const std::string& path)
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(300);
    song.Sample(1).LoopLength = 150;
    song.Cell(0, 0, 0) = {1, 428, 0, 0};
    const std::vector<std::uint8_t> bytes = WriteMod(song);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}
