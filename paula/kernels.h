// The inner loop of Paula::Render, in one implementation per instruction set:
// the filter sums of a batch of frames. Each gives exactly the floats of the
// plain form in Paula::RenderPlain. This header holds declarations only, so that the files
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

struct KernelLoops {
    FilterSums Sums;
};
// The loops of a batched kernel; the portable ones for Plain.
KernelLoops LoopsOf(PaulaKernel kernel);

void FilterSumsPortable(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsSse2(const FilterTables& tables, const int* starts, int frames, float* sums);
void FilterSumsAvx2(const FilterTables& tables, const int* starts, int frames, float* sums);
