// Sixteen ticks at a time, for chips of other than four voices: every voice
// that sounds, up to four a side, held in registers across a whole refill;
// each side's sum is woven into the ring once, with no side buffer between.
// Built with -mavx512f.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "paula/kernels.h"

namespace {

constexpr int CYCLE = 64;
constexpr int CYCLEMASK = CYCLE - 1;
constexpr int LANES = 16;

// A voice's gate at each phase from its first tick's: all ones or all zeros.
void MakeGate(const VoiceRun& run, std::int32_t* gate)
{
    const __m512i volume = _mm512_set1_epi32(run.Volume);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int j = 0; j < CYCLE; j += LANES) {
        const __m512i phase =
            _mm512_and_si512(_mm512_add_epi32(_mm512_set1_epi32(run.Phase + j), lane), _mm512_set1_epi32(CYCLEMASK));
        const __mmask16 open = _mm512_cmpgt_epi32_mask(volume, phase);
        _mm512_store_si512(gate + j, _mm512_maskz_mov_epi32(open, _mm512_set1_epi32(-1)));
    }
}

// A voice's gated level for ticks k .. k + 15 from the byte it holds (level)
// until end; a hold that ends before stop hands its later lanes to the next
// byte, the next of the levels.
inline __m512 Gated(__m512& level, int& end, const float*& next, int period, const std::int32_t* gate, int k, int stop)
{
    __m512 ticks = level;
    while (__builtin_expect(end < stop, 0)) {
        level = _mm512_set1_ps(*next++);
        const __mmask16 later = static_cast<__mmask16>(0xFFFFu << (end - k));
        ticks = _mm512_mask_blend_ps(later, ticks, level);
        end += period;
    }
    const __m512i open = _mm512_load_si512(gate + (k & CYCLEMASK));
    return _mm512_castsi512_ps(_mm512_and_si512(open, _mm512_castps_si512(ticks)));
}

// Ticks 0 .. 15 of both sides into entries 0 .. 15, or into the first count
// of them: past the count lie entries still to be read.
void Store(float* entry, __m512 side0, __m512 side1, int count)
{
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const __m512 first = _mm512_permutex2var_ps(side0, low, side1);
    const __m512 second = _mm512_permutex2var_ps(side0, high, side1);
    if (count >= LANES) {
        _mm512_storeu_ps(entry, first);
        _mm512_storeu_ps(entry + LANES, second);
        return;
    }
    const auto floats = [](int n) { return static_cast<__mmask16>(n >= LANES ? 0xFFFFu : (1u << n) - 1u); };
    _mm512_mask_storeu_ps(entry, floats(2 * count), first);
    _mm512_mask_storeu_ps(entry + LANES, floats(2 * count - LANES > 0 ? 2 * count - LANES : 0), second);
}

// Side 0 of N0 voices and side 1 of N1; each voice's gate comes from a table
// of its 64 phases, read at the same offset for every voice.
template <int N0, int N1, std::size_t... V>
void FillRuns(float* entry, int count, const VoiceRun* runs, float scale, std::index_sequence<V...>)
{
    constexpr int SLOTS = N0 + N1 > 0 ? N0 + N1 : 1;
    [[maybe_unused]] alignas(64) std::int32_t gates[SLOTS][CYCLE];
    (MakeGate(runs[V], gates[V]), ...);
    [[maybe_unused]] __m512 level[SLOTS] = {_mm512_set1_ps(runs[V].Levels[0])...};
    [[maybe_unused]] int end[SLOTS] = {runs[V].FirstEnd...};
    [[maybe_unused]] const float* next[SLOTS] = {(runs[V].Levels + 1)...};
    [[maybe_unused]] const int period[SLOTS] = {runs[V].Period...};
    const __m512 factor = _mm512_set1_ps(scale);
    for (int k = 0; k < count; k += LANES) {
        [[maybe_unused]] const int stop = count - k < LANES ? count : k + LANES;
        // The first voice of a side is what adding it into +0.0 gives.
        __m512 sums[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
        [[maybe_unused]] const auto add = [&](int v, __m512 gated) {
            const int side = v < N0 ? 0 : 1;
            sums[side] = v == 0 || v == N0 ? gated : _mm512_add_ps(sums[side], gated);
        };
        (add(static_cast<int>(V), Gated(level[V], end[V], next[V], period[V], gates[V], k, stop)), ...);
        Store(entry + 2 * k, _mm512_mul_ps(sums[0], factor), _mm512_mul_ps(sums[1], factor), count - k);
    }
}

template <int N0, int N1>
void FillRuns(float* entry, int count, const VoiceRun* runs, float scale)
{
    FillRuns<N0, N1>(entry, count, runs, scale, std::make_index_sequence<N0 + N1>());
}

using RunsOfSides = void (*)(float* entry, int count, const VoiceRun* runs, float scale);
template <int N0>
constexpr RunsOfSides RUNFILLS[MAXSIDEVOICES + 1] = {FillRuns<N0, 0>, FillRuns<N0, 1>, FillRuns<N0, 2>,
                                                      FillRuns<N0, 3>, FillRuns<N0, 4>};
// By the voices of side 0, then of side 1.
const RunsOfSides* const RUNFILLSOF[MAXSIDEVOICES + 1] = {RUNFILLS<0>, RUNFILLS<1>, RUNFILLS<2>, RUNFILLS<3>,
                                                           RUNFILLS<4>};

}  // namespace

void RunFillAvx512(float* entry, int count, const VoiceRun* runs, int side0, int side1, float scale)
{
    RUNFILLSOF[side0][side1](entry, count, runs, scale);
}

#endif
