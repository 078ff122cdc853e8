// The clocks that everything in the sound path is measured against.
#pragma once

// Paula's internal tick rate: one voice step per tick, in ticks per second.
// The model clock, the default; the real machines' clocks follow.
constexpr int PAULARATE = 3740000;
// The colour clocks of a PAL and an NTSC Amiga, in ticks per second.
constexpr int PALCLOCK = 3546895;
constexpr int NTSCCLOCK = 3579545;
// Output frames per second, by default, and the range of output rates the
// chip model renders at.
constexpr int OUTRATE = 48000;
constexpr int MINOUTRATE = 8000;
constexpr int MAXOUTRATE = 192000;
// Replayer ticks per second at the default tempo of 125.
constexpr int OUTFPS = 50;
// The fastest clock, which with the lowest rate gives the longest frame step.
constexpr int MAXCLOCK = PAULARATE;
static_assert(PALCLOCK < MAXCLOCK && NTSCCLOCK < MAXCLOCK, "the model clock is the fastest");
