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

// Slices one side holds at most: half of the chip's 32 voices.
constexpr int MAXSIDEVOICES = 16;

// The voices that sound over one stretch, side by side: Slices[0 ..
// Count[0] - 1] on side 0, then Count[1] slices on side 1, each side in voice
// order. A voice that adds nothing over the stretch (idle, volume 0, level 0)
// may be left out, and the fills skip those with volume 0: their +0.0
// changes no sum.
struct RingVoices {
    const VoiceSlice* Slices;
    int Count[2];  // slices per side, 0 .. MAXSIDEVOICES
    float Scale;   // factor of each side's sum; 1 means the sum is stored as it is
};

// Writes count entries of the interleaved ring from entry: side s gets the
// sum of its slices. A voice gives its level on a tick whose phase, (Phase +
// tick) mod 64, is below Volume, and +0.0 on the others; the slices of a
// side are added in their order, which is what adding each voice into a
// cleared entry gives, since no level is -0.0, and the sum is then multiplied
// by Scale unless that is 1. Entries from count up to room (room >= count)
// may be written too, with values the caller overwrites.
using RingFill = void (*)(float* entry, int count, int room, const RingVoices& voices);

// The same for the chip's own four voices, the most common refill, in four
// slots without scaling: side 0 is slots[0] + slots[1], side 1 slots[2] +
// slots[3]; an idle voice has a slot with Volume 0.
using PairFill = void (*)(float* entry, int count, int room, const VoiceSlice* slots);

struct KernelLoops {
    FilterSums Sums;
    RingFill Fill;
    PairFill Pairs;
};
// The loops of a batched kernel; the portable ones for Plain.
KernelLoops LoopsOf(PaulaKernel kernel);

void FilterSumsPortable(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsSse2(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsAvx2(const FilterTables& tables, const int* starts, int frames, float* sums);

void RingFillPortable(float* entry, int count, int room, const RingVoices& voices);
void RingFillSse2(float* entry, int count, int room, const RingVoices& voices);
void RingFillAvx2(float* entry, int count, int room, const RingVoices& voices);
void PairFillPortable(float* entry, int count, int room, const VoiceSlice* slots);
void PairFillSse2(float* entry, int count, int room, const VoiceSlice* slots);
void PairFillAvx2(float* entry, int count, int room, const VoiceSlice* slots);
