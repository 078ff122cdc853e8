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

// What the filter reads, as Paula lays it out.
struct FilterTables {
    const float* Ring;      // Paula::Ring: RINGLEN + RINGPAD entries of both sides
    const float* Taps;      // Paula::Taps
    const float* PairTaps;  // Paula::PairTaps
    int PairStep;           // Paula::PairStep: the distance of paired frames, 18 .. MAXSTEP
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

// Writes count entries of the interleaved ring from entry: side 0 gets the
// sum of slices[0] and slices[1] (voices 0 and 3), side 1 that of slices[2]
// and slices[3] (voices 1 and 2). A voice gives its level on a tick whose
// phase, (Phase + tick) mod 64, is below Volume, and +0.0 on the others; the
// two of a side are added in that order, which is what adding each into a
// cleared entry gives, since no level is -0.0. Entries from count up to room
// (room >= count) may be written too, with values the caller overwrites.
using RingFill = void (*)(float* entry, int count, int room, const VoiceSlice* slices);

struct KernelLoops {
    FilterSums Sums;
    RingFill Fill;
};
// The loops of a batched kernel; the portable ones for Plain.
KernelLoops LoopsOf(PaulaKernel kernel);

void FilterSumsPortable(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsSse2(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsAvx2(const FilterTables& tables, const int* starts, int frames, float* sums);

void RingFillPortable(float* entry, int count, int room, const VoiceSlice* slices);
void RingFillSse2(float* entry, int count, int room, const VoiceSlice* slices);
void RingFillAvx2(float* entry, int count, int room, const VoiceSlice* slices);
