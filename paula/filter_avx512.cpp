// Sixteen lanes: four frames per register. A sixteen-float load from entry
// s + t - 1 holds entries s + t - 1 .. s + t + 6, and its lanes 4q .. 4q + 3
// (entries s + t - 1 + 2q and s + t + 2q) are what the frame qP entries later
// needs at tap t - q (P - 2), P being the pair step. So four frames exactly P
// apart share every load and every multiply, frame q running q (P - 2) taps
// behind the first, each frame still meeting its taps in increasing order and
// multiplying by zero where it has none (the argument of the eight-lane
// kernel). Frames that do not fall in such fours go to the eight-lane kernel.
// Built with -mavx512f and never with fused multiply-add.
#if defined(__x86_64__)

#include <immintrin.h>

#include "paula/filter.h"
#include "paula/kernels.h"

namespace {

// Fours per group: a group's sums must stay in registers beside the taps.
constexpr int GROUP = 12;
constexpr int FOUR = 4;
constexpr int SUMS = 4;  // A0, B0, A1, B1 of a frame

// A four's frames are consecutive in the batch, so its sums are too.
template <int G>
void Group(const float* ring, const float* quadTaps, int steps, const int* starts, const int* firsts, float* sums)
{
    const float* window[G];
    __m512 acc[G];
#pragma GCC unroll 16
    for (int i = 0; i < G; i++) {
        window[i] = ring + 2 * starts[firsts[i]];
        acc[i] = _mm512_setzero_ps();
    }
    // Each of the step's four taps spread over its frame's four lanes.
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    for (int t = 1; t <= steps; t++) {
        const __m512 tap = _mm512_maskz_permutexvar_ps(0xFFFF, spread, _mm512_maskz_loadu_ps(0xF, quadTaps + FOUR * (t - 1)));
#pragma GCC unroll 16
        for (int i = 0; i < G; i++)
            acc[i] = _mm512_add_ps(acc[i], _mm512_mul_ps(_mm512_loadu_ps(window[i] + 2 * (t - 1)), tap));
    }
#pragma GCC unroll 16
    for (int i = 0; i < G; i++)
        _mm512_storeu_ps(sums + SUMS * firsts[i], acc[i]);
}

using GroupFn = void (*)(const float*, const float*, int, const int*, const int*, float*);
const GroupFn GROUPS[GROUP + 1] = {nullptr,  Group<1>, Group<2>, Group<3>,  Group<4>,  Group<5>,  Group<6>,
                                   Group<7>, Group<8>, Group<9>, Group<10>, Group<11>, Group<12>};

}  // namespace

void FilterSumsAvx512(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    if (!tables.QuadTaps) {
        FilterSumsAvx2(tables, starts, frames, sums);
        return;
    }
    const auto apart = [&](int f) { return ((starts[f + 1] - starts[f]) & RINGMASK) == tables.PairStep; };
    // The first frame of each four, and the frames left over in batch order.
    int firsts[MAXBATCH / FOUR];
    int fours = 0;
    int restStarts[MAXBATCH], restFrames[MAXBATCH];
    int rest = 0;
    for (int f = 0; f < frames;) {
        if (f + FOUR <= frames && apart(f) && apart(f + 1) && apart(f + 2)) {
            firsts[fours++] = f;
            f += FOUR;
        } else {
            restFrames[rest] = f;
            restStarts[rest++] = starts[f++];
        }
    }
    const int steps = QuadSteps(tables.PairStep);
    const int groups = (fours + GROUP - 1) / GROUP;
    for (int g = 0, done = 0; g < groups; g++) {
        const int size = (fours - done) / (groups - g);
        GROUPS[size](tables.Ring, tables.QuadTaps, steps, starts, firsts + done, sums);
        done += size;
    }
    if (rest == 0)
        return;
    float restSums[SUMS * MAXBATCH];
    FilterSumsAvx2(tables, restStarts, rest, restSums);
    for (int i = 0; i < rest; i++)
        for (int k = 0; k < SUMS; k++)
            sums[SUMS * restFrames[i] + k] = restSums[SUMS * i + k];
}

#endif
