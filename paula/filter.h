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

// Internal ticks per output frame, and the cutoff as a fraction of the
// internal rate (where the filter's design places it relative to the output
// rate), each rounded once to single precision.
constexpr float ReadStep(int clock, int rate) { return static_cast<float>(clock) / static_cast<float>(rate); }
constexpr float Cutoff(int clock, int rate) { return static_cast<float>(rate) / static_cast<float>(clock); }
// Those of the model clock at the default rate: 0x429BD555 and 0x3C5246A4.
constexpr float READSTEP = ReadStep(PAULARATE, OUTRATE);
constexpr float CUTOFF = Cutoff(PAULARATE, OUTRATE);

// Whole internal ticks the read position moves on per output frame, at most:
// the fastest clock at the lowest rate steps 467.5 ticks.
constexpr int MAXSTEP = (MAXCLOCK + MINOUTRATE - 1) / MINOUTRATE;
static_assert(ReadStep(MAXCLOCK, MINOUTRATE) < MAXSTEP, "a frame step must fit the ring padding");
// Entries kept after the end of each ring as a copy of its first ones, so that
// the kernels read a frame's window, entries s .. s + LASTTAP from its start s,
// without masking; a kernel working on two neighbouring frames at once reads
// up to one frame step further.
constexpr int RINGPAD = LASTTAP + MAXSTEP + 1;
static_assert(RINGPAD < RINGLEN, "the copy is of entries the ring holds");

// The eight-lane kernel filters two frames with one register: a frame and the
// one pairStep entries after it, whose window an eight-float load from the
// first frame's reaches PairSkew taps later. It then runs PairSteps steps,
// each with one tap for the lower frame and one for the upper. The pair step
// is the more common of the two whole steps a frame moves on.
constexpr int PairStepFor(float step)
{
    const int whole = static_cast<int>(step);
    return step - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole;
}
constexpr int PairSkew(int pairStep) { return pairStep - 2; }
constexpr int PairSteps(int pairStep) { return LASTTAP + PairSkew(pairStep); }
// The default's pair step, 78, and the most paired steps of any rate.
constexpr int PAIRSTEP = PairStepFor(READSTEP);
constexpr int MAXPAIRSTEPS = PairSteps(MAXSTEP);
static_assert(MAXSTEP + LASTTAP < RINGPAD, "the upper frame's window must lie in the padded ring");
static_assert(PairSkew(PairStepFor(ReadStep(PALCLOCK, MAXOUTRATE))) > 0, "the upper frame runs behind the lower");

// The sixteen-lane kernel filters four frames with one register: frames
// pairStep entries apart, the frame q of the four reaching its window
// QuadSkew(pairStep, q) taps after the first one's, from the same load. It
// needs the last frame's window in the padded ring, so it takes pair steps up
// to MAXQUADSTEP only; at longer steps (low rates) frames go in pairs.
constexpr int QuadSkew(int pairStep, int q) { return q * PairSkew(pairStep); }
constexpr int QuadSteps(int pairStep) { return LASTTAP + QuadSkew(pairStep, 3); }
constexpr int MAXQUADSTEP = (RINGPAD - LASTTAP) / 3;
constexpr int MAXQUADSTEPS = QuadSteps(MAXQUADSTEP);
static_assert(LASTTAP + 3 * MAXQUADSTEP < RINGPAD, "the fourth frame's window must lie in the padded ring");
static_assert(PAIRSTEP <= MAXQUADSTEP, "the default rate has its frames in fours");

// Fills taps[0 .. TAPCOUNT - 1] for a cutoff (Cutoff). Computed at run time with the C library's
// sine and cosine: the last bit of a tap follows them, not the compiler's
// constant folding.
void MakeTaps(float* taps, float cutoff);

// Fills pairTaps[2 (t - 1)] and pairTaps[2 (t - 1) + 1] for the paired steps
// t = 1 .. PairSteps(pairStep): the tap of the lower frame, taps[t], and
// that of the upper frame, taps[t - PairSkew(pairStep)]; 0 where the index
// lies outside the taps in use.
void MakePairTaps(const float* taps, int pairStep, float* pairTaps);
// Fills quadTaps[4 (t - 1) + q] for the steps t = 1 .. QuadSteps(pairStep)
// and the frames q = 0 .. 3 of a four: taps[t - QuadSkew(pairStep, q)], or 0
// outside the taps in use. pairStep is at most MAXQUADSTEP.
void MakeQuadTaps(const float* taps, int pairStep, float* quadTaps);
