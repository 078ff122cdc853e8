// Eight ticks at a time: a voice whose gate opens and closes within the
// stretch gets a lane mask from its phase, and its masked level; one that is
// full or silent all along gives the same vector on every tick. The levels of
// a side are added, and the two sides are woven into entries. Other voice
// counts add one voice at a time into a side, eight ticks at a time. Built
// with -mavx2.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "paula/kernels.h"

namespace {

constexpr int CYCLE = 64;
constexpr int CYCLEMASK = CYCLE - 1;
constexpr int LANES = 8;

// Weaves ticks 0 .. 7 of both sides into entries 0 .. 7, or into the first
// count of them where the room ends sooner: past the room lie entries still
// to be read.
void Store(float* entry, __m256 side0, __m256 side1, int count, int room)
{
    const __m256 low = _mm256_unpacklo_ps(side0, side1);   // ticks 0, 1 | 4, 5
    const __m256 high = _mm256_unpackhi_ps(side0, side1);  // ticks 2, 3 | 6, 7
    const __m256 first = _mm256_permute2f128_ps(low, high, 0x20);
    const __m256 second = _mm256_permute2f128_ps(low, high, 0x31);
    if (room >= LANES) {
        _mm256_storeu_ps(entry, first);
        _mm256_storeu_ps(entry + LANES, second);
    } else {
        float woven[2 * LANES];
        _mm256_storeu_ps(woven, first);
        _mm256_storeu_ps(woven + LANES, second);
        std::memcpy(entry, woven, 2 * sizeof(float) * static_cast<unsigned>(count));
    }
}

bool Masked(const VoiceSlice& v) { return v.Volume > 0 && v.Volume < CYCLE; }

// Gated tells, slot by slot, whether its gate needs a mask.
template <bool G0, bool G1, bool G2, bool G3>
void FillPairs(float* entry, int count, int room, const VoiceSlice* slices)
{
    constexpr bool GATED[4] = {G0, G1, G2, G3};
    __m256i phase[4], volume[4];
    __m256 level[4];
    for (int v = 0; v < 4; v++) {
        phase[v] = _mm256_add_epi32(_mm256_set1_epi32(slices[v].Phase), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        volume[v] = _mm256_set1_epi32(slices[v].Volume);
        level[v] = _mm256_set1_ps(GATED[v] || slices[v].Volume >= CYCLE ? slices[v].Level : 0.0f);
    }
    const __m256i mask = _mm256_set1_epi32(CYCLEMASK), step = _mm256_set1_epi32(LANES);
    for (int k = 0; k < count; k += LANES) {
        __m256 gated[4];
        for (int v = 0; v < 4; v++) {
            gated[v] = level[v];
            if (GATED[v]) {
                const __m256i on = _mm256_cmpgt_epi32(volume[v], _mm256_and_si256(phase[v], mask));
                gated[v] = _mm256_and_ps(_mm256_castsi256_ps(on), level[v]);
                phase[v] = _mm256_add_epi32(phase[v], step);
            }
        }
        Store(entry + 2 * k, _mm256_add_ps(gated[0], gated[1]), _mm256_add_ps(gated[2], gated[3]), count - k, room - k);
    }
}

// By the slots that need a mask: bit v for slot v.
const PairFill PAIRFILLS[16] = {
    FillPairs<0, 0, 0, 0>, FillPairs<1, 0, 0, 0>, FillPairs<0, 1, 0, 0>, FillPairs<1, 1, 0, 0>,
    FillPairs<0, 0, 1, 0>, FillPairs<1, 0, 1, 0>, FillPairs<0, 1, 1, 0>, FillPairs<1, 1, 1, 0>,
    FillPairs<0, 0, 0, 1>, FillPairs<1, 0, 0, 1>, FillPairs<0, 1, 0, 1>, FillPairs<1, 1, 0, 1>,
    FillPairs<0, 0, 1, 1>, FillPairs<1, 0, 1, 1>, FillPairs<0, 1, 1, 1>, FillPairs<1, 1, 1, 1>,
};

// A voice's gate at each phase from its first tick's: all ones or all zeros.
void MakeGate(const VoiceRun& run, std::int32_t* gate)
{
    const __m256i volume = _mm256_set1_epi32(run.Volume);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int j = 0; j < CYCLE; j += LANES) {
        const __m256i phase =
            _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(run.Phase + j), lane), _mm256_set1_epi32(CYCLEMASK));
        _mm256_store_si256(reinterpret_cast<__m256i*>(gate + j), _mm256_cmpgt_epi32(volume, phase));
    }
}

// A voice's gated level for ticks k .. k + 7 from the byte it holds (level)
// until end; a hold that ends before stop hands its later lanes to the next
// byte, the next of the levels.
inline __m256 Gated(__m256& level, int& end, const float*& next, int period, const std::int32_t* gate, int k, int stop,
                    __m256i lane)
{
    __m256 ticks = level;
    while (__builtin_expect(end < stop, 0)) {
        level = _mm256_set1_ps(*next++);
        const __m256i later = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(end - k - 1));
        ticks = _mm256_blendv_ps(ticks, level, _mm256_castsi256_ps(later));
        end += period;
    }
    const __m256i open = _mm256_load_si256(reinterpret_cast<const __m256i*>(gate + (k & CYCLEMASK)));
    return _mm256_and_ps(_mm256_castsi256_ps(open), ticks);
}

// Side 0 of N0 voices and side 1 of N1, all held in registers across the
// refill; each voice's gate comes from a table of its 64 phases, read at the
// same offset for every voice.
template <int N0, int N1, std::size_t... V>
void FillRuns(float* entry, int count, const VoiceRun* runs, float scale, std::index_sequence<V...>)
{
    constexpr int SLOTS = N0 + N1 > 0 ? N0 + N1 : 1;
    [[maybe_unused]] alignas(32) std::int32_t gates[SLOTS][CYCLE];
    (MakeGate(runs[V], gates[V]), ...);
    [[maybe_unused]] __m256 level[SLOTS] = {_mm256_set1_ps(runs[V].Levels[0])...};
    [[maybe_unused]] int end[SLOTS] = {runs[V].FirstEnd...};
    [[maybe_unused]] const float* next[SLOTS] = {(runs[V].Levels + 1)...};
    [[maybe_unused]] const int period[SLOTS] = {runs[V].Period...};
    [[maybe_unused]] const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 factor = _mm256_set1_ps(scale);
    for (int k = 0; k < count; k += LANES) {
        [[maybe_unused]] const int stop = count - k < LANES ? count : k + LANES;
        // The first voice of a side is what adding it into +0.0 gives.
        __m256 sums[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        [[maybe_unused]] const auto add = [&](int v, __m256 gated) {
            const int side = v < N0 ? 0 : 1;
            sums[side] = v == 0 || v == N0 ? gated : _mm256_add_ps(sums[side], gated);
        };
        (add(static_cast<int>(V), Gated(level[V], end[V], next[V], period[V], gates[V], k, stop, lane)), ...);
        Store(entry + 2 * k, _mm256_mul_ps(sums[0], factor), _mm256_mul_ps(sums[1], factor), count - k, count - k);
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

void RunFillAvx2(float* entry, int count, const VoiceRun* runs, int side0, int side1, float scale)
{
    RUNFILLSOF[side0][side1](entry, count, runs, scale);
}

void PairFillAvx2(float* entry, int count, int room, const VoiceSlice* slots)
{
    int gated = 0;
    for (int v = 0; v < 4; v++)
        if (Masked(slots[v]))
            gated |= 1 << v;
    PAIRFILLS[gated](entry, count, room, slots);
}

void VoiceAddAvx2(float* side, int count, const VoiceSlice& slice)
{
    if (slice.Volume <= 0)
        return;
    const __m256 level = _mm256_set1_ps(slice.Level);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const bool full = slice.Volume >= CYCLE;
    const __m256i mask = _mm256_set1_epi32(CYCLEMASK), step = _mm256_set1_epi32(LANES);
    const __m256i volume = _mm256_set1_epi32(slice.Volume);
    __m256i phase = _mm256_add_epi32(_mm256_set1_epi32(slice.Phase), lane);
    int k = 0;
    if (full) {
        for (; k + LANES <= count; k += LANES)
            _mm256_storeu_ps(side + k, _mm256_add_ps(_mm256_loadu_ps(side + k), level));
    } else {
        for (; k + LANES <= count; k += LANES) {
            const __m256i on = _mm256_cmpgt_epi32(volume, _mm256_and_si256(phase, mask));
            const __m256 gated = _mm256_and_ps(_mm256_castsi256_ps(on), level);
            _mm256_storeu_ps(side + k, _mm256_add_ps(_mm256_loadu_ps(side + k), gated));
            phase = _mm256_add_epi32(phase, step);
        }
    }
    if (k == count)
        return;
    // The last ticks in one masked step: lanes past the count are neither
    // read nor written.
    const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), lane);
    const __m256i open = _mm256_cmpgt_epi32(volume, _mm256_and_si256(phase, mask));
    const __m256 on = full ? level : _mm256_and_ps(_mm256_castsi256_ps(open), level);
    _mm256_maskstore_ps(side + k, inside, _mm256_add_ps(_mm256_maskload_ps(side + k, inside), on));
}

void SideWeaveAvx2(float* entry, const float* side0, const float* side1, int count, float scale)
{
    const bool scaled = scale != 1.0f;
    const __m256 factor = _mm256_set1_ps(scale);
    int k = 0;
    for (; k + LANES <= count; k += LANES) {
        __m256 a = _mm256_loadu_ps(side0 + k);
        __m256 b = _mm256_loadu_ps(side1 + k);
        if (scaled) {
            a = _mm256_mul_ps(a, factor);
            b = _mm256_mul_ps(b, factor);
        }
        Store(entry + 2 * k, a, b, LANES, LANES);
    }
    for (; k < count; k++) {
        entry[2 * k] = scaled ? side0[k] * scale : side0[k];
        entry[2 * k + 1] = scaled ? side1[k] * scale : side1[k];
    }
}

#endif
