// The MOD replayer: song data, timing, channel state, and the render driver
// that cuts output requests at tick boundaries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "paula/analog.h"
#include "paula/paula.h"
#include "player/channel.h"
#include "player/dialect.h"
#include "player/image.h"
#include "player/pattern.h"
#include "player/sample.h"
#include "player/soundoptions.h"

constexpr int SAMPLESLOTS = 32;     // 31 samples and the empty slot 0
constexpr int ORDERSLOTS = 128;     // song positions, and patterns a module can name
constexpr int BASENOTES = 61;       // base periods: "no note" and five octaves
constexpr int PTABLECOLS = 61;      // finetuned periods per finetune row: one below C-1, five octaves
constexpr int TRACKERNOTES = 36;    // the notes of ProTracker's own table: its C-1 (856) to B-3 (113)
constexpr int TRACKERFIRSTNOTE = 13; // the note index of its C-1
constexpr int VIBWAVES = 4;         // sine, ramp, square, and square again
constexpr int VIBDEPTHS = 15;       // depths 1 .. 15
constexpr int VIBSTEPS = 64;        // positions per waveform cycle; the second half swings the other way
constexpr int DEFAULTTEMPO = 125;
constexpr int DEFAULTSPEED = 6;
// The slowest and the fastest tempo a module can set (effect F with 20 and
// FF), and with the fastest the shortest tick at the lowest output rate.
constexpr int MINTEMPO = 32;
constexpr int MAXTEMPO = 255;
constexpr int MINTICKFRAMES = MINOUTRATE * DEFAULTTEMPO / (MAXTEMPO * OUTFPS);
constexpr int MAXVOLUME = 64;
static_assert(MAXCHANNELS == MAXVOICES, "a voice for every channel");

struct ModPlayer {
    using Sample = ModSample;
    using Pattern = ModPattern;
    using Chan = ModChan;

    Paula* Chip;                              // the chip this player drives; not owned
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
    std::int32_t ChannelCount;                // channels of the module, 1 .. MAXCHANNELS, named by its tag
    std::uint8_t Orders[ORDERSLOTS];          // pattern number at each song position
    std::int32_t SongLength;                  // song positions played, 0 .. 255 as stored
    std::int32_t PatternCount;                // patterns decoded, 1 .. 128
    Sample* SampleHeaders;                    // header of sample 1, in the image; sample i is element i - 1
    // The cells of all decoded patterns, allocated once by Load; they never
    // change, so a copy of the player shares them.
    std::shared_ptr<std::vector<Pattern::Event>> Cells;
    Pattern Patterns[ORDERSLOTS];             // decoded patterns by number, 0 .. PatternCount - 1
    Chan Chans[MAXCHANNELS];                  // channel c drives voice c
    char Name[21];                            // module title, zero-terminated
    SoundOptions Sound;                       // clock, rate, analogue stages and gain (SetSound)
    std::int32_t MinPeriod;                   // slide limits of the clock (SlideLimits): 120 or 113
    std::int32_t MaxPeriod;                   // 907 or 856
    std::int32_t TickScale;                   // output rate x the default tempo; frames per tick x tempo x OUTFPS
    bool LedFilter;                           // the module's LED filter state: E00 on, E01 off; off after Reset
    Dialect Rules;                            // how this module's tracker read the bytes
    AnalogStage Analog;                       // the analogue stages after the chip, state included

    static const std::int32_t BasePTable[BASENOTES];
    static std::int32_t PTable[FINETUNES * PTABLECOLS];               // [finetune & 15][column]
    static const std::uint16_t TrackerPeriods[FINETUNES][TRACKERNOTES]; // [finetune & 15][note - TRACKERFIRSTNOTE]
    static const std::uint8_t HalfSine[VIBSTEPS / 2];                 // the replayer's vibrato sine, 0 .. 255

    // image must address IMAGESIZE bytes, a module in the 31-sample layout
    // (PrepareModule brings every MOD there); its sample headers are
    // rewritten in place. The chip gets a voice per channel. rules are what
    // recognition found (PreparedModule's Format.Rules).
    ModPlayer(Paula* chip, std::uint8_t* image, const SoundOptions& sound = SoundOptions(),
              const Dialect& rules = Dialect());

    // Sets the chip's clock and rate, the replayer's periods and tick
    // lengths, and the analogue stages, as sound asks; a Reset follows.
    void SetSound(const SoundOptions& sound);
    void CalcTickRate(int tempo);
    // Effect F: a speed below MINTEMPO and a tempo from it, or a speed whatever its
    // value where the song is timed by the vertical blank; F00 does nothing.
    void SetSpeedOrTempo(int param);
    // The tuning a cell's sample number gives its channel.
    void TakeTuning(Chan& chan, const Sample& h) const;
    void Reset();
    // Fills frames stereo frames; returns 1.
    int Render(float* out, unsigned long frames);
    // Render's schedule without the analogue stage: the chip's output, ticking
    // where a tick is due, with span(stretch, count) called after each
    // stretch that lies within one tick.
    template <class Span>
    void RenderTicks(float* out, int frames, Span&& span)
    {
        while (frames != 0) {
            const int n = sMin(frames, TickLeft);
            if (n != 0) {
                Chip->Render(out, n);
                span(out, n);
                out += 2 * n;
                frames -= n;
                TickLeft -= n;
            } else {
                Tick();
                TickLeft = TickLen;
            }
        }
    }
    // Whether the LED filter sounds now, by the options and the module's E0x.
    bool LedOn() const
    {
        const Led led = EffectiveLed(Sound);
        return led == Led::On || (led == Led::Auto && LedFilter);
    }
    static int RenderProxy(void* player, float* out, unsigned long frames);
    // Moves on by frames frames on Render's schedule of ticks, the chip
    // passing them by Paula::Pass with writeRing.
    void Pass(std::int64_t frames, bool writeRing);

    void Tick();
    void TrigNote(int c, const Pattern::Event& cell);

    // The pieces of the constructor and of Tick. BuildTables fills PTable
    // once per process, safe to call from several threads at once.
    static void BuildTables();
    void Load(std::uint8_t* image);
    Sample& Header(int sampleNo) { return SampleHeaders[sampleNo - 1]; }
    const Pattern::Event* CurrentRow() const;
    // The first tick plays the channel's own Volume and Period; on later
    // ticks tremolo and bend are what the voice gets on top of them, for
    // that tick alone.
    void FirstTick(int c, const Pattern::Event& cell);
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

    // The size of a vibrato or tremolo swing, 0 .. 255, at position pos
    // (0 .. 63) of a waveform; which way it goes is the position's half.
    static int Waveform(int wave, int pos)
    {
        const int i = pos & (VIBSTEPS / 2 - 1);
        switch (wave) {
        case 0: return HalfSine[i];
        case 1: return pos < VIBSTEPS / 2 ? i * 8 : 255 - i * 8;
        default: return 255;
        }
    }
    // What a swing of waveform position pos and depth adds: shift is 7 for
    // periods, 6 for volumes.
    static int Swing(int wave, int pos, int depth, int shift)
    {
        const int delta = (Waveform(wave, pos) * depth) >> shift;
        return pos < VIBSTEPS / 2 ? delta : -delta;
    }
};
