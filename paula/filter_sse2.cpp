// Four lanes: A0, B0, A1, B1 of one frame are the four floats of entries s + j
// - 1 and s + j, so one unaligned load and one multiply by the broadcast tap
// feed all four sums of a frame. Several frames run side by side to hide the
// latency of the additions.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "paula/filter.h"
#include "paula/kernels.h"

namespace {

// Frames per group: enough independent sums to keep the adders busy.
constexpr int GROUP = 8;

template <int G>
void Group(const float* ring, const float* taps, const int* starts, float* sums)
{
    const float* window[G];
    __m128 acc[G];
#pragma GCC unroll 8
    for (int i = 0; i < G; i++) {
        window[i] = ring + 2 * starts[i];
        acc[i] = _mm_setzero_ps();
    }
    for (int j = FIRSTTAP; j <= LASTTAP; j++) {
        const __m128 tap = _mm_set1_ps(taps[j]);
#pragma GCC unroll 8
        for (int i = 0; i < G; i++)
            acc[i] = _mm_add_ps(acc[i], _mm_mul_ps(_mm_loadu_ps(window[i] + 2 * (j - 1)), tap));
    }
#pragma GCC unroll 8
    for (int i = 0; i < G; i++)
        _mm_storeu_ps(sums + 4 * i, acc[i]);
}

using GroupFn = void (*)(const float*, const float*, const int*, float*);
const GroupFn GROUPS[GROUP + 1] = {nullptr, Group<1>, Group<2>, Group<3>, Group<4>,
                                   Group<5>, Group<6>, Group<7>, Group<8>};

}  // namespace

void FilterSumsSse2(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    // Groups as even as possible: a small last group would wait on latency.
    const int groups = (frames + GROUP - 1) / GROUP;
    for (int g = 0, done = 0; g < groups; g++) {
        const int size = (frames - done) / (groups - g);
        GROUPS[size](tables.Ring, tables.Taps, starts + done, sums + 4 * done);
        done += size;
    }
}

#endif
