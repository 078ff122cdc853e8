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

// Internal ticks per output frame (0x429BD555) and the cutoff as a fraction of
// the internal rate (0x3C5246A4), both rounded once to single precision.
constexpr float READSTEP = static_cast<float>(PAULARATE) / static_cast<float>(OUTRATE);
constexpr float CUTOFF = static_cast<float>(OUTRATE) / static_cast<float>(PAULARATE);

// Fills taps[0 .. TAPCOUNT - 1]. Computed at run time with the C library's
// sine and cosine: the last bit of a tap follows them, not the compiler's
// constant folding.
void MakeTaps(float* taps);
