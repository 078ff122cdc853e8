// Eight lanes: two frames per register. The four sums of a frame at tap j
// need entries s + j - 1 and s + j (four floats); an eight-float load from
// there also holds entries s + j + 1 and s + j + 2, which are what the frame
// PairStep entries later needs at tap j - PairSkew. So one load and one
// multiply feed both frames of such a pair, the upper frame running PairSkew
// taps behind the lower one. Each frame still meets its taps in increasing
// order; in the steps where a lane has no tap it multiplies by zero, and
// adding a zero product leaves a sum unchanged (a sum that starts at +0.0
// never becomes -0.0). Built with -mavx2 and never with fused multiply-add.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "paula/filter.h"
#include "paula/kernels.h"

namespace {

// Pairs per group: enough independent sums to keep the adders busy, few
// enough for registers.
constexpr int GROUP = 11;

// Two frames sharing one register; a frame without a partner fills only the
// lower half, and the upper half is thrown away.
struct Pair {
    int Start;  // first ring entry of the lower frame's window
    int Lower;  // index of the lower frame in the batch
    int Upper;  // index of the upper frame, or -1
};

template <int G>
void Group(const float* ring, const float* pairTaps, int steps, const Pair* pairs, float* sums)
{
    const float* window[G];
    __m256 acc[G];
#pragma GCC unroll 16
    for (int i = 0; i < G; i++) {
        window[i] = ring + 2 * pairs[i].Start;
        acc[i] = _mm256_setzero_ps();
    }
    // The step's two taps, each spread over its half of the register.
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    for (int t = 1; t <= steps; t++) {
        double both;  // the two floats as one 64-bit unit, for a single broadcast
        std::memcpy(&both, pairTaps + 2 * (t - 1), sizeof both);
        const __m256 tap = _mm256_permutevar_ps(_mm256_castpd_ps(_mm256_set1_pd(both)), spread);
#pragma GCC unroll 16
        for (int i = 0; i < G; i++)
            acc[i] = _mm256_add_ps(acc[i], _mm256_mul_ps(_mm256_loadu_ps(window[i] + 2 * (t - 1)), tap));
    }
#pragma GCC unroll 16
    for (int i = 0; i < G; i++) {
        _mm_storeu_ps(sums + 4 * pairs[i].Lower, _mm256_castps256_ps128(acc[i]));
        if (pairs[i].Upper >= 0)
            _mm_storeu_ps(sums + 4 * pairs[i].Upper, _mm256_extractf128_ps(acc[i], 1));
    }
}

using GroupFn = void (*)(const float*, const float*, int, const Pair*, float*);
const GroupFn GROUPS[GROUP + 1] = {nullptr,  Group<1>, Group<2>, Group<3>, Group<4>, Group<5>, Group<6>, Group<7>, Group<8>, Group<9>, Group<10>, Group<11>};

}  // namespace

void FilterSumsAvx2(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    // Neighbouring frames exactly PairStep apart share a register; at the
    // usual rates that is most of them.
    Pair pairs[MAXBATCH];
    int count = 0;
    for (int f = 0; f < frames; count++) {
        const bool paired = f + 1 < frames && ((starts[f + 1] - starts[f]) & RINGMASK) == tables.PairStep;
        pairs[count] = {starts[f], f, paired ? f + 1 : -1};
        f += paired ? 2 : 1;
    }
    // Groups as even as possible: a small last group would wait on latency.
    const int steps = PairSteps(tables.PairStep);
    const int groups = (count + GROUP - 1) / GROUP;
    for (int g = 0, done = 0; g < groups; g++) {
        const int size = (count - done) / (groups - g);
        GROUPS[size](tables.Ring, tables.PairTaps, steps, pairs + done, sums);
        done += size;
    }
}

#endif
