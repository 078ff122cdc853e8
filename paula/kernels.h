// The inner loops of Paula::Render, in one implementation per instruction
// set: the filter sums of a batch of frames, and the filling of a span of the
// rings from the voices. Each gives exactly the floats of the plain form in
// Paula::RenderPlain. This header holds declarations only, so that the files
// built for a wider instruction set share no inline code with the rest of the
// program.
#pragma once

#include "paula/kernel.h"

// Frames filtered by one call at most; refills come every 40 frames.
constexpr int MAXBATCH = 64;

// Ticks in one cycle of a voice's volume gate: the chip sounds a byte for
// the first Volume ticks of every 64 and is silent for the rest.
constexpr int GATECYCLE = 64;

// What the filter reads, as Paula lays it out.
struct FilterTables {
    const float* Ring;      // Paula::Ring: RINGLEN + RINGPAD entries of both sides
    const float* Taps;      // Paula::Taps
    const float* PairTaps;  // Paula::PairTaps, made for PairStep
    int PairStep;           // Paula::PairStep: window starts this far apart share a register, 2 .. MAXSTEP
    const float* QuadTaps;  // Paula::QuadTaps, made for PairStep; null where it is above MAXQUADSTEP
};

// For frame i below frames (1 .. MAXBATCH), whose window starts at ring entry
// starts[i] (0 .. RINGMASK), writes sums[4i .. 4i + 3] = A0, B0, A1, B1.
using FilterSums = void (*)(const FilterTables& tables, const int* starts, int frames, float* sums);

// One voice over a stretch of ticks in which its level does not change.
struct VoiceSlice {
    float Level;  // the byte held, -1 .. 127/128
    int Volume;   // ticks of each gate cycle that sound, 0 .. 64; 0 for a voice that is idle
    int Phase;    // gate phase at the first tick, 0 .. 63
};

// The chip's own four voices, the most common refill, over a stretch in
// which no held byte changes, in four slots: writes count entries of the
// interleaved ring from entry, side 0 the sum of slots[0] and slots[1]
// (voices 0 and 3), side 1 that of slots[2] and slots[3] (voices 1 and 2).
// A voice gives its level on a tick whose phase, (Phase + tick) mod 64, is
// below Volume, and +0.0 on the others; the two of a side are added in that
// order, which is what adding each into a cleared entry gives, since no
// level is -0.0. An idle voice has a slot with Volume 0. Entries from count
// up to room (room >= count) may be written too, with values the caller
// overwrites.
using PairFill = void (*)(float* entry, int count, int room, const VoiceSlice* slots);

// Any other number of voices renders voice by voice, in voice order, into a
// side of Paula::Span, as the voices' own Render does; then both sides are
// woven into the ring. Adds one voice holding one byte into side[0 .. count - 1]: its level on
// each tick k whose gate phase, (Phase + k) mod 64, is below Volume, and
// nothing on the others (adding their +0.0 would change no entry, since no
// level is -0.0). Nothing outside the count is read or written.
using VoiceAdd = void (*)(float* side, int count, const VoiceSlice& slice);
// Writes count entries of the interleaved ring from entry: side 0 from
// side0, side 1 from side1, each multiplied by scale unless that is 1.
using SideWeave = void (*)(float* entry, const float* side0, const float* side1, int count, float scale);

// A voice over a whole refill in which every fetch after the first holds
// its byte for the same Period ticks, given as the levels of its holds.
struct VoiceRun {
    const float* Levels;  // each hold's byte in turn, the first sounding from tick 0
    int FirstEnd;         // the tick at which the first hold ends, 1 .. count (count: it lasts the refill)
    int Period;           // ticks of each later hold, at least MINRUNPERIOD
    int Volume;           // ticks of each gate cycle that sound, 1 .. 64
    int Phase;            // gate phase at tick 0, 0 .. 63
};
// A run's holds in count ticks are at most count / MINRUNPERIOD + 2, its
// first lasting at least one tick.
constexpr int MINRUNPERIOD = 8;
// Voices of one side that RunFill sums in registers.
constexpr int MAXSIDEVOICES = 4;
// Writes count entries of the interleaved ring from entry, all the voices of
// both sides at once: side 0 the sum of runs[0 .. side0 - 1], side 1 that of
// the side1 runs after them (each side's voices in voice order, 0 .. 4 of
// them), each side times scale. Every voice gives its level on a tick whose
// gate phase is below its Volume and +0.0 on the others, added in the order
// the voices add into a cleared side, so the entries are those of VoiceAdd
// voice by voice and SideWeave. Nothing past the count is written.
using RunFill = void (*)(float* entry, int count, const VoiceRun* runs, int side0, int side1, float scale);

struct KernelLoops {
    FilterSums Sums;
    PairFill Pairs;
    VoiceAdd Add;
    SideWeave Weave;
    RunFill Runs;  // null where the kernel has none: the voices then go by Pairs or one by one
};
// The loops of a batched kernel; the portable ones for Plain.
KernelLoops LoopsOf(PaulaKernel kernel);

void FilterSumsPortable(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsSse2(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsAvx2(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsAvx512(const FilterTables& tables, const int* starts, int frames, float* sums);

void PairFillPortable(float* entry, int count, int room, const VoiceSlice* slots);
void PairFillSse2(float* entry, int count, int room, const VoiceSlice* slots);
void PairFillAvx2(float* entry, int count, int room, const VoiceSlice* slots);
void VoiceAddPortable(float* side, int count, const VoiceSlice& slice);
void VoiceAddSse2(float* side, int count, const VoiceSlice& slice);
void VoiceAddAvx2(float* side, int count, const VoiceSlice& slice);
void SideWeavePortable(float* entry, const float* side0, const float* side1, int count, float scale);
void SideWeaveSse2(float* entry, const float* side0, const float* side1, int count, float scale);
void SideWeaveAvx2(float* entry, const float* side0, const float* side1, int count, float scale);
void RunFillAvx2(float* entry, int count, const VoiceRun* runs, int side0, int side1, float scale);
void RunFillAvx512(float* entry, int count, const VoiceRun* runs, int side0, int side1, float scale);
