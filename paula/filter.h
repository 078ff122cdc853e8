// The resampling filter between Paula's internal rate and the output rate.
#pragma once

#include "paula/rates.h"

// Each side is rendered into a ring of internal ticks; indices wrap by mask.
constexpr int RINGLEN = 4096;
constexpr int RINGMASK = RINGLEN - 1;
// The filter reads this many entries behind the read position, so a refill
// never writes there, and a refill is due once the lead falls below it.
constexpr int HISTORY = 513;

// A 1025-tap windowed sinc; entry k belongs to ring offset k - TAPCENTRE.
constexpr int TAPCOUNT = 1025;
constexpr int TAPCENTRE = 512;
constexpr int WINDOWHALF = 511;
// The outermost taps are zero; the sums use entries 1 .. 1022.
constexpr int FIRSTTAP = 1;
constexpr int LASTTAP = 1022;

// Whole internal ticks the read position moves on per output frame, at most.
constexpr int MAXSTEP = 78;
// Entries kept after the end of each ring as a copy of its first ones, so that
// the kernels read a frame's window, entries s .. s + LASTTAP from its start s,
// without masking; a kernel working on two neighbouring frames at once reads
// up to one frame step further.
constexpr int RINGPAD = LASTTAP + MAXSTEP + 1;

// Internal ticks per output frame (0x429BD555) and the cutoff as a fraction of
// the internal rate (0x3C5246A4), both rounded once to single precision.
constexpr float READSTEP = static_cast<float>(PAULARATE) / static_cast<float>(OUTRATE);
constexpr float CUTOFF = static_cast<float>(OUTRATE) / static_cast<float>(PAULARATE);
static_assert(READSTEP < MAXSTEP, "a frame step must fit the ring padding");

// The eight-lane kernel filters two frames with one register: a frame and the
// one a pair step after it (Paula::PairStep, 2 .. MAXSTEP entries), whose
// window an eight-float load from the first frame's reaches PairSkew taps
// later. It then runs PairSteps steps, each with one tap for the lower frame
// and one for the upper.
constexpr int PairSkew(int pairStep) { return pairStep - 2; }
constexpr int PairSteps(int pairStep) { return LASTTAP + PairSkew(pairStep); }
constexpr int MAXPAIRSTEPS = PairSteps(MAXSTEP);
static_assert(MAXSTEP + LASTTAP < RINGPAD, "the upper frame's window must lie in the padded ring");

// Fills taps[0 .. TAPCOUNT - 1]. Computed at run time with the C library's
// sine and cosine: the last bit of a tap follows them, not the compiler's
// constant folding.
void MakeTaps(float* taps);

// Fills pairTaps[2 (t - 1)] and pairTaps[2 (t - 1) + 1] for the paired steps
// t = 1 .. PairSteps(pairStep): the tap of the lower frame, taps[t], and that
// of the upper frame, taps[t - PairSkew(pairStep)]; 0 where the index lies
// outside the taps in use.
void MakePairTaps(const float* taps, int pairStep, float* pairTaps);
