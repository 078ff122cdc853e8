#include "paula/filter.h"
#include "paula/kernels.h"

void FilterSumsPortable(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    for (int f = 0; f < frames; f++) {
        // The window's entries follow each other in memory, past the ring's
        // end into its copy of the first entries.
        const float* window = tables.Ring + 2 * starts[f];
        float a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f;
        for (int j = FIRSTTAP; j <= LASTTAP; j++) {
            const float* e = window + 2 * (j - 1);  // entries s + j - 1 and s + j, both sides
            const float tap = tables.Taps[j];
            a0 += e[0] * tap;
            b0 += e[1] * tap;
            a1 += e[2] * tap;
            b1 += e[3] * tap;
        }
        float* s = sums + 4 * f;
        s[0] = a0;
        s[1] = b0;
        s[2] = a1;
        s[3] = b1;
    }
}
