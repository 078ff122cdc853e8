// The steps engine's scatter two frames at a time. Built with -mavx2 and
// never with fused multiply-add.
#if defined(__x86_64__)

#include <immintrin.h>

#include "paula/steps_scatter.h"

namespace {

// The pair at a goes in the low half and b's in the high, as neighbouring frames lie in sums;
// neither need be aligned.
__m256d TwoPairs(const double* a, const double* b)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
}

template <>
struct EdgeLanes<2> {
    template <bool OPEN>
    __attribute__((noinline)) static void Add(const double* gate, const std::uint32_t* starts, StepPair* sums, int from, int to, std::uint32_t at,
                    double change, const StepEdge& edge)
    {
        const __m256d by = _mm256_set1_pd(change);
        // With from 64 and to 67 the last turn also takes frame 67, whose window starts at or
        // after the edge: at less its start wraps to a huge offset, so it adds zeros.
        for (int g = from; g < to; g += 2) {
            const double* p = EdgeWeights(gate, at, starts[g]);
            const double* q = EdgeWeights(gate, at, starts[g + 1]);
            __m256d w = TwoPairs(p, q);
            // Summed in the order EdgeLanes<1> uses, so both widths round alike.
            if (!OPEN)
                w = _mm256_sub_pd(_mm256_add_pd(TwoPairs(p + edge.Tail, q + edge.Tail), TwoPairs(p + edge.On, q + edge.On)),
                                  TwoPairs(p + edge.Off, q + edge.Off));
            double* s = reinterpret_cast<double*>(sums + g);
            // The aligned load and store rely on g being even, as a pair is 16 bytes.
            _mm256_store_pd(s, _mm256_add_pd(_mm256_load_pd(s), _mm256_mul_pd(by, w)));
        }
    }
};

}  // namespace

void StepScatterAvx2(const StepTables& tables, const StepLog& log, std::int64_t first, std::int64_t last,
                     std::uint32_t end, StepFrames& ahead)
{
    ScatterTracks<2>(tables, log, first, last, end, ahead);
}

#endif
