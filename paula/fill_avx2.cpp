// Eight ticks at a time: a voice whose gate opens and closes within the
// stretch gets a lane mask from its phase, and its masked level; one that is
// full or silent all along gives the same vector on every tick. The levels of
// a side are added, and the two sides are woven into entries. Other voice
// counts add one voice at a time into a side, eight ticks at a time; or,
// where no side has more than four voices that sound, all of them go at
// once (paula/fill_runs.h). Built with -mavx2.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "paula/fill_runs.h"
#include "paula/kernels.h"

namespace {

constexpr int CYCLEMASK = GATECYCLE - 1;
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

bool Masked(const VoiceSlice& v) { return v.Volume > 0 && v.Volume < GATECYCLE; }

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
        level[v] = _mm256_set1_ps(GATED[v] || slices[v].Volume >= GATECYCLE ? slices[v].Level : 0.0f);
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

// The vectors of the fill of every voice at once (paula/fill_runs.h).
struct Wide {
    using Floats = __m256;
    static constexpr int LANES = 8;
    static Floats Broadcast(float x) { return _mm256_set1_ps(x); }
    static Floats Zero() { return _mm256_setzero_ps(); }
    static Floats Add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
    static Floats Mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
    static __m256i Lane() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static void MakeGate(const VoiceRun& run, std::int32_t* gate)
    {
        const __m256i volume = _mm256_set1_epi32(run.Volume);
        for (int j = 0; j < GATECYCLE; j += LANES) {
            const __m256i phase = _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(run.Phase + j), Lane()),
                                                   _mm256_set1_epi32(CYCLEMASK));
            _mm256_store_si256(reinterpret_cast<__m256i*>(gate + j), _mm256_cmpgt_epi32(volume, phase));
        }
    }
    static Floats Gate(const std::int32_t* gate, Floats ticks)
    {
        const __m256i open = _mm256_load_si256(reinterpret_cast<const __m256i*>(gate));
        return _mm256_and_ps(_mm256_castsi256_ps(open), ticks);
    }
    static Floats Later(Floats ticks, Floats next, int from)
    {
        const __m256i later = _mm256_cmpgt_epi32(Lane(), _mm256_set1_epi32(from - 1));
        return _mm256_blendv_ps(ticks, next, _mm256_castsi256_ps(later));
    }
    static void Store(float* entry, Floats side0, Floats side1, int count)
    {
        ::Store(entry, side0, side1, count, count);
    }
};

}  // namespace

void RunFillAvx2(float* entry, int count, const VoiceRun* runs, int side0, int side1, float scale)
{
    fillruns::RunFill<Wide>(entry, count, runs, side0, side1, scale);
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
    const bool full = slice.Volume >= GATECYCLE;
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
