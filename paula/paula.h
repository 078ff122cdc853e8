// The whole sound chip: up to 32 voices, two rings at the internal rate, the
// resampling filter and the stereo mix.
#pragma once

#include <cstdint>

#include "paula/filter.h"
#include "paula/kernels.h"
#include "paula/steps.h"
#include "paula/voice.h"
#include "paula/voiceblock.h"

// Voices the chip can drive: one per module channel, and modules have up to 32.
constexpr int MAXVOICES = 32;
static_assert(MAXVOICES <= StepLog::VOICES, "the steps engine logs every voice");
// Voices of the Amiga itself; more than these share its output level.
constexpr int AMIGAVOICES = 4;
// The chip's own stereo separation, between hard sides (1) and mono (0).
constexpr float DEFAULTSEPARATION = 0.5f;

// How Paula's output is filtered: both give the same sound, within rounding.
enum class PaulaEngine {
    Exact,  // the voices' ticks in a ring, every tap multiplied: the floats of RenderPlain
    Steps,  // the voices' stretches and tail sums of the taps (paula/steps.h)
};

struct Paula {
    using Voice = PaulaVoice;

    // How a refill lets the voices render: run by run, or tick by tick as
    // the reference does.
    enum class VoiceSteps { Runs, Ticks };

    float Taps[TAPCOUNT];          // filter coefficients, symmetric about TAPCENTRE
    int VoiceCount = AMIGAVOICES;  // voices that sound, 1 .. MAXVOICES; the rest stay silent
    Voice Voices[MAXVOICES];       // module channel i drives Voices[i]
    // Both sides of one internal tick side by side, so that one load holds
    // both sides of two neighbouring ticks: Ring[i][0] is the left side, the
    // voices v with v mod 4 = 0 or 3 (the Amiga's L R R L, repeated), and
    // Ring[i][1] the right side, for ring index i; each side is the sum of its
    // voices in voice order, times SideScale(). Entries RINGLEN .. RINGLEN +
    // RINGPAD - 1 repeat entries 0 .. RINGPAD - 1.
    alignas(32) float Ring[RINGLEN + RINGPAD][2];
    float PairTaps[MAXPAIRSTEPS][2];  // the taps of paired steps (MakePairTaps), set with Taps
    float QuadTaps[MAXQUADSTEPS][4];  // the taps of steps in fours (MakeQuadTaps) where PairStep allows them
    float Span[2][RINGLEN];        // FillVoices and FillTicks: the voices' output by side, before it goes into Ring
    // FillTogether's voices: the levels of each one's holds in a refill.
    float HoldLevels[2 * MAXSIDEVOICES][RINGLEN / MINRUNPERIOD + 2];
    // Bit b % 64 of Sounding[b / 64] is clear only while every entry of ring
    // block b (entries QUIETBLOCK b .. QUIETBLOCK (b + 1) - 1, and their copy
    // past the end) is +0.0. Silence comes in whole refills, so a block gets
    // cleared once a silent refill covers all of it.
    static constexpr int QUIETBLOCK = 32;
    static constexpr int QUIETBLOCKS = RINGLEN / QUIETBLOCK;
    std::uint64_t Sounding[QUIETBLOCKS / 64] = {};
    std::int32_t WritePos = 0;     // next ring index to render, 0 .. 4096 (4096 stands for 0)
    std::int32_t ReadPos = 0;      // integer read position in internal ticks, 0 .. 4095
    float ReadFrac = 0.0f;         // fractional read position, 0 <= f < 1
    float MasterVolume = 0.0f;     // output gain, (sqrt(3) - 1) / 2
    float Separation = 0.0f;       // stereo separation -1 .. 1; 1 = hard sides, 0 = mono, -1 = swapped
    float Step = 0.0f;             // internal ticks per output frame (ReadStep), 18.4 .. 467.5
    int PairStep = 0;              // ring entries between the frames the eight-lane filter pairs (PairStepFor)
    // Step in units of its last bit, 2^-StepBits ticks, where every frame's
    // step is exact in those units (AdvanceBy); 0 where it is not.
    std::int64_t StepUnits = 0;
    int StepBits = 0;
    PaulaEngine Engine = PaulaEngine::Exact;  // set before the first Render
    StepTables StepTaps;           // the taps as the steps engine reads them, set with Taps
    StepLog Steps;                 // the steps engine's refills; its refills leave Ring as it was

    // The model clock at the default output rate.
    Paula();
    // The chip at clock ticks per second and rate frames per second.
    Paula(int clock, int rate);

    // How often chips in the process have had their taps set: each SetRates
    // sets them (computed once per clock and rate, copied after that), at
    // some cost, so the passes that only measure a song run without a chip.
    static long TapBuilds();

    // Sets the chip clock (ticks per second) and the output rate (frames per
    // second, MINOUTRATE .. MAXOUTRATE): the read step and the taps built for
    // their ratio. Before the first Render; takes a lock while it looks up
    // the tables other chips may have built for the same two.
    void SetRates(int clock, int rate);

    // Hands the voices what a replayer wrote for them on a tick: a sample
    // started or a loop queued, then the period and volume. Voices past count keep theirs.
    void Take(const VoiceBlock* blocks, int count)
    {
        for (int v = 0; v < count && v < MAXVOICES; v++) {
            const VoiceBlock& b = blocks[v];
            // A start queues its loop, and a later queue on the same tick
            // replaces it: the block holds the last one.
            if (b.Start)
                Voices[v].Trigger(b.Data, b.Length, b.LoopData, b.LoopLen, b.Offset);
            else if (b.Queue)
                Voices[v].Queue(b.LoopData, b.LoopLen);
            Voices[v].Period = b.Period;
            Voices[v].Volume = b.Volume;
        }
    }

    // Writes frames stereo frames (left, right) into out; renders voices as
    // needed. Runs the kernel that SelectPaulaKernel chose, by default the
    // fastest this CPU has.
    void Render(float* out, int frames);
    // The straightforward evaluation, one frame at a time with tick-by-tick
    // voices, kept as the reference the fast kernels are checked against.
    void RenderPlain(float* out, int frames);
    // Render of the steps engine: each frame's sums as the refills have
    // added them up while they were logged.
    void RenderSteps(float* out, int frames);
    // The same with each frame summed from the log on its own (StepLog::Sums):
    // the floats RenderSteps must give.
    void RenderStepsPlain(float* out, int frames);
    // The steps engine's refill: the voices' runs over count ticks into Steps.
    void LogRuns(int count);
    // Adds the refill logged last into the frames ahead, once they are moved
    // on to the read position, or started over from it where they do not
    // lead there.
    void ScatterRefill();

    // Refills both rings up to HISTORY entries behind the read position.
    void Calc(VoiceSteps steps = VoiceSteps::Runs);
    // Renders count ticks of the voices into both rings from index pos: each
    // entry holds what the voices add into it once cleared.
    void CalcFrag(int pos, int count, VoiceSteps steps = VoiceSteps::Runs);

    // What the filter kernels read.
    FilterTables Tables() const;

    // The two ways of CalcFrag: whole holds of the voices at a time through
    // the kernel's fills, or the voices' own tick-by-tick Render. Each tells
    // whether it may have written an entry other than +0.0.
    bool FillRuns(int pos, int count);
    bool FillTicks(int pos, int count);
    // The ways of FillRuns. Where the kernel has a RunFill and FitsTogether,
    // every voice that sounds at once, through it (FillTogether). Otherwise,
    // for the Amiga's four voices: stretches in which no held byte changes,
    // all four at once; for any other count: voice by voice into Span, then
    // woven into the ring.
    bool FillTogether(int pos, int count, RunFill fill);
    bool FillPairs(int pos, int count);
    bool FillVoices(int pos, int count);
    // Whether no side has more than MAXSIDEVOICES voices that sound, and
    // none of them fetches more often than every MINRUNPERIOD ticks.
    bool FitsTogether() const;

    // Whether every entry of the filter window from start is +0.0, so that
    // its sums are +0.0 without being added up. May say false of a quiet
    // window, never true of another.
    bool WindowQuiet(int start) const;
    // The filter's sums of a batch, with those of quiet windows set to +0.0 instead.
    void FilterLoud(FilterSums filter, const FilterTables& tables, const int* starts, int frames, float* sums) const;

    // The ring side voice v sounds on: 0 left, 1 right.
    static int SideOf(int voice) { return ((voice + 1) >> 1) & 1; }
    // The voices that sound, VoiceCount kept within 0 .. MAXVOICES.
    int Voiced() const { return sClamp(VoiceCount, 0, MAXVOICES); }
    // What each side's sum is multiplied by: 4 / N for N voices above four,
    // so that N voices at full scale are no louder than the Amiga's four;
    // 1 (no multiplication) for four voices or fewer.
    float SideScale() const
    {
        return Voiced() > AMIGAVOICES ? static_cast<float>(AMIGAVOICES) / static_cast<float>(Voiced()) : 1.0f;
    }

    // Moves on by frames frames as Render does, refilling where Render would,
    // but filters and writes nothing out. With writeRing false the refills
    // only move the voices and the write position on, leaving the ring
    // entries stale: a cheap way to reach a later state, whose ring holds
    // the true entries again once refills with writeRing have gone round it
    // twice (LapFrames).
    void Pass(int frames, bool writeRing);
    // Frames in which the read position goes at least twice round the ring,
    // at the fewest whole ticks a frame moves it on. A refill leaves the
    // write position at most RINGLEN - HISTORY entries ahead of the read
    // position, so every entry the ring holds at the end of them, the stale
    // ones past the write position included, was written during them.
    int LapFrames() const { return 2 * RINGLEN / static_cast<int>(Step) + 1; }
    // The state a refill leaves behind apart from the ring entries.
    void SkipRefill();

    // True when the lead has fallen below HISTORY, so the next frame needs a refill first.
    bool RefillDue() const
    {
        int limit = ReadPos + HISTORY;
        if (WritePos < ReadPos)
            limit -= RINGLEN;
        return limit > WritePos;
    }
    // Moves the read position on by one frame.
    void Advance() { StepRead(ReadPos, ReadFrac, Step); }
    // The same for any read position and step, as the steps engine's frames ahead go.
    static void StepRead(std::int32_t& pos, float& frac, float step)
    {
        frac += step;
        const int n = static_cast<int>(frac);
        pos = (pos + n) & RINGMASK;
        frac -= static_cast<float>(n);
    }
    // The same in fewer cycles, as the frames of a batch wait on it one after
    // the other: while ReadFrac stays below 1 the whole step is the step's
    // whole part or one more (77 or 78 by default), found by a comparison
    // instead of two conversions.
    void AdvanceQuickly() { StepReadQuickly(ReadPos, ReadFrac, Step); }
    static void StepReadQuickly(std::int32_t& pos, float& frac, float step)
    {
        const float next = frac + step;
        if (!(next >= step && next < step + 1.0f)) {
            StepRead(pos, frac, step);
            return;
        }
        const int whole = static_cast<int>(step);
        const bool more = next >= static_cast<float>(whole + 1);
        pos = (pos + (more ? whole + 1 : whole)) & RINGMASK;
        frac = next - (more ? static_cast<float>(whole + 1) : static_cast<float>(whole));
    }
    // Moves on by frames frames, ending exactly where as many AdvanceQuickly
    // calls end, in a few steps instead of one per frame.
    void AdvanceBy(int frames);

    // The first ring index of the current frame's filter window.
    int WindowStart() const { return (ReadPos - HISTORY) & RINGMASK; }

    // The steps engine's ticks against the ring's entries, which it keeps
    // only as positions: entry WritePos + k stands for tick Steps.Ticks - RINGLEN + k.
    std::uint32_t TickOfEntry(int entry) const
    {
        return Steps.Ticks - RINGLEN + static_cast<std::uint32_t>((entry - WritePos) & RINGMASK);
    }
    std::int32_t EntryOfTick(std::uint32_t tick) const
    {
        return static_cast<std::int32_t>((tick - TickOfEntry(WritePos) + static_cast<std::uint32_t>(WritePos)) & RINGMASK);
    }
};
