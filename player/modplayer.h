// The MOD replayer: song data, timing and channel state. It writes what each
// voice gets into a block per channel; the board (player/machine.h) hands
// the blocks to the chip, and a pass that only measures the song runs the
// replayer alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "paula/paula.h"
#include "paula/voiceblock.h"
#include "player/channel.h"
#include "player/dialect.h"
#include "player/image.h"
#include "player/pattern.h"
#include "player/sample.h"
#include "player/soundoptions.h"
#include "player/tables.h"

constexpr int SAMPLESLOTS = 32;     // 31 samples and the empty slot 0
constexpr int ORDERSLOTS = 128;     // song positions, and patterns a module can name
constexpr int DEFAULTTEMPO = 125;
constexpr int DEFAULTSPEED = 6;
// The slowest and the fastest tempo a module can set (effect F with 20 and
// FF), and with the fastest the shortest tick at the lowest output rate.
constexpr int MINTEMPO = 32;
constexpr int MAXTEMPO = 255;
constexpr int MINTICKFRAMES = MINOUTRATE * DEFAULTTEMPO / (MAXTEMPO * OUTFPS);
constexpr int MAXVOLUME = 64;
static_assert(MAXCHANNELS == MAXVOICES, "a voice for every channel");
static_assert(ORDERSLOTS == ORDERENTRIES, "a song position for every order entry");

class ModPlayer {
public:
    using Sample = ModSample;
    using Pattern = ModPattern;
    using Chan = ModChan;

    // Where a tick stood when it began.
    struct Place {
        int Position;   // song position, 0 .. 127
        int Row;        // 0 .. 63
        int Tick;       // ticks done in the row before it
    };

    // image must address IMAGESIZE bytes, a module of channels channels (1 ..
    // MAXCHANNELS, as recognition found them) in the 31-sample layout
    // (PrepareModule brings every MOD there); its sample headers are
    // rewritten in place. rules are what recognition found (ModuleFormat's
    // Rules).
    ModPlayer(std::uint8_t* image, int channels, const SoundOptions& sound = SoundOptions(),
              const Dialect& rules = Dialect());

    // Puts the player at the start of the song beginning at a song position,
    // as a fresh player would stand there: default speed and tempo, channels
    // cleared (each keeping how the clock reads the period table).
    void StartAt(int position);
    // Goes to a row of a song position, its first tick due next; the
    // channels, speed and tempo stay as they are.
    void SeekTo(int position, int row);
    // Silences a channel's voice from its next tick on, or lets it sound again.
    void Mute(int channel, bool muted) { Muted[channel] = muted; }

    // Moves on by frames output frames on the schedule of ticks: a tick runs
    // where one is due, and sound(n, ticked) gets each stretch of n frames
    // that lies within one tick, ticked when a tick has just written the
    // voice blocks. Every renderer and every pass of frames goes this way.
    template <class Sound>
    void Run(std::int64_t frames, Sound&& sound)
    {
        while (frames != 0) {
            bool ticked = false;
            if (TickLeft == 0) {
                Tick();
                TickLeft = TickLen;
                ticked = true;
            }
            const int n = static_cast<int>(sMin<std::int64_t>(frames, TickLeft));
            sound(n, ticked);
            frames -= n;
            TickLeft -= n;
        }
    }
    // Runs the tick that is due and returns its frames: the song-length and
    // subsong scans step this way, without any sound.
    int NextTick()
    {
        Tick();
        TickLeft = TickLen;
        return TickLen;
    }

    // What the module holds, as the player read it.
    int Channels() const { return ChannelCount; }
    // The title as stored: TITLEBYTES bytes at most, zero-terminated.
    const char* Title() const { return Name; }
    // Sample sampleNo's header, 1 .. 31, as prepared (ModSample::Prepare).
    const Sample& SampleInfo(int sampleNo) const { return SampleHeaders[sampleNo - 1]; }
    // The song length as stored, 0 .. 255; playback wraps after
    // Positions() of them, 1 .. 128 (a length of 0 still plays position 0).
    int StoredSongLength() const { return SongLength; }
    int Positions() const { return sMax(sMin(SongLength, ORDERSLOTS), 1); }
    // The pattern that song position position (0 .. 127) plays.
    int PatternAt(int position) const { return Orders[position]; }
    int DecodedPatterns() const { return PatternCount; }
    bool TimedByVBlank() const { return Rules.VBlank; }

    // Where playback stands: the place of the last tick run (or the one a
    // start or a seek chose), and that of the tick due next, whose row is -1
    // for the rest of a delayed row that loops back to row 0.
    Place Current() const { return Shown; }
    Place Next() const { return {OrderPos, Row, TickInRow}; }
    int TicksPerRow() const { return Speed; }
    int BeatsPerMinute() const { return Tempo; }
    // Output frames of each tick at the current tempo.
    int TickFrames() const { return TickLen; }
    // The module's own LED filter switch: E00 on, E01 off; off at a start.
    bool LedOn() const { return LedFilter; }
    bool IsMuted(int channel) const { return Muted[channel]; }
    // Channel c's state, for a watch of the song's loops.
    const Chan& Channel(int c) const { return Chans[c]; }
    // What each voice, 0 .. Channels() - 1, got on the tick just run.
    const VoiceBlock* Voices() const { return VoiceBlocks; }

private:
    // The tests and fuzzers see the state inside a tick through this one
    // friend (tests/player_probe.h).
    friend struct PlayerProbe;

    std::int32_t Speed;                       // ticks per row, 1 .. 31
    std::int32_t Tempo;                       // beats per minute that set TickLen, 32 .. 255
    std::int32_t TickLen;                     // output frames per tick, 78 .. 15000 (470 .. 3750 at 48,000 frames/s)
    std::int32_t TickLeft;                    // frames left in the current tick; 0 = a tick is due
    std::int32_t TickInRow;                   // ticks done in the current row; 0 on its first tick
    std::int32_t Row;                         // current row, 0 .. 63 (-1 for the rest of a delayed row that loops back to row 0)
    std::int32_t OrderPos;                    // current song position, 0 .. 127
    std::int32_t RowDelay;                    // extra repetitions of the row's ticks (EE), 0 .. 15
    bool Jumped;                              // a B or D has acted on the current tick
    const std::int8_t* SamplePtrs[SAMPLESLOTS]; // first data byte of samples 1 .. 31; null = no data
    std::int32_t SampleBytes[SAMPLESLOTS];    // bytes from each sample's data to the end of the image
    std::int32_t SampleSlots;                 // 32
    std::int32_t ChannelCount;                // channels of the module, 1 .. MAXCHANNELS, as recognition found them
    std::uint8_t Orders[ORDERSLOTS];          // pattern number at each song position
    std::int32_t SongLength;                  // song positions played, 0 .. 255 as stored
    std::int32_t PatternCount;                // patterns decoded, 1 .. 128
    Sample* SampleHeaders;                    // header of sample 1, in the image; sample i is element i - 1
    // The cells of all decoded patterns, allocated once by Load; they never
    // change, so a copy of the player shares them.
    std::shared_ptr<Pattern::Event[]> Cells;
    Pattern Patterns[ORDERSLOTS];             // decoded patterns by number, 0 .. PatternCount - 1
    Chan Chans[MAXCHANNELS];                  // channel c drives voice c
    char Name[21];                            // module title, zero-terminated
    std::int32_t MinPeriod;                   // slide limits of the clock (SlideLimits): 120 or 113
    std::int32_t MaxPeriod;                   // 907 or 856
    std::int32_t TickScale;                   // output rate x the default tempo; frames per tick x tempo x OUTFPS
    bool LedFilter;                           // the module's LED filter state: E00 on, E01 off; off after Reset
    VoiceBlock VoiceBlocks[MAXCHANNELS];           // what voice c gets on the tick just run
    bool Muted[MAXCHANNELS];                  // channels whose voices get volume 0, from their next tick on
    Dialect Rules;                            // how this module's tracker read the bytes
    Place Shown;                              // the last tick run, or the place a start or seek chose

    // Takes the slide limits of sound's clock and the tick scale of its
    // rate; the tick length follows from them at the next CalcTickRate.
    void SetSound(const SoundOptions& sound);
    void CalcTickRate(int tempo);
    // Effect F: a speed below MINTEMPO and a tempo from it, or a speed whatever its
    // value where the song is timed by the vertical blank; F00 does nothing.
    void SetSpeedOrTempo(int param);
    // The tuning a cell's sample number gives its channel.
    void TakeTuning(Chan& chan, const Sample& h) const;
    void Reset();

    void Tick();
    void TrigNote(int c, const Pattern::Event& cell);

    // The pieces of the constructor and of Tick.
    void Load(std::uint8_t* image);
    Sample& Header(int sampleNo) { return SampleHeaders[sampleNo - 1]; }
    const Pattern::Event* CurrentRow() const;
    // A row's first tick (row.cpp) reads the cell's sample and note, then
    // runs its effect's first tick, and plays the channel's own Volume and
    // Period; on later ticks tremolo and bend are what the voice gets on top
    // of them, for that tick alone. Each effect's ticks stand side by side
    // in effects.cpp, worked through by an EffectTick.
    friend struct EffectTick;
    void FirstTick(int c, const Pattern::Event& cell);
    void FirstTickEffect(int c, const Pattern::Event& cell);
    void LaterTick(int c, const Pattern::Event& cell, int& tremolo, int& bend);
    // B, D and E6 where the row's first Speed ticks end.
    void RowEnd(int c, const Pattern::Event& cell);
    void Advance();

    // The bytes a trigger of a sample plays first (Data, Length) and the
    // loop that follows them (LoopLen bytes from Data + LoopOffset; 0: none).
    struct SampleBlocks {
        const std::int8_t* Data;  // null: the sample has no data
        int Length;
        int LoopOffset;
        int LoopLen;
    };
    SampleBlocks Blocks(int sampleNo) const;
    // Queues sampleNo's loop on voice c, to follow the block it is playing.
    void QueueSample(int c, int sampleNo);
};
