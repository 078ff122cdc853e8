// The clocks that everything in the sound path is measured against.
#pragma once

// Paula's internal tick rate: one voice step per tick, in ticks per second.
constexpr int PAULARATE = 3740000;
// Output frames per second.
constexpr int OUTRATE = 48000;
// Replayer ticks per second at the default tempo of 125.
constexpr int OUTFPS = 50;
