// Four ticks at a time: each voice's gate becomes a lane mask from its phase,
// the masked levels of a side are added, and the two sides are woven into
// entries. Where every voice is either full or silent the entries are all
// the same and are only stored. Other voice counts add one voice at a time
// into a side, four ticks at a time.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

#include "paula/kernels.h"

namespace {

constexpr int CYCLEMASK = GATECYCLE - 1;
constexpr int LANES = 4;

bool Masked(const VoiceSlice& v) { return v.Volume > 0 && v.Volume < GATECYCLE; }

// Weaves ticks 0 .. 3 of both sides into entries 0 .. 3, or into the first
// count of them where the room ends sooner: past the room lie entries still
// to be read.
void Store(float* entry, __m128 side0, __m128 side1, int count, int room)
{
    const __m128 first = _mm_unpacklo_ps(side0, side1);
    const __m128 second = _mm_unpackhi_ps(side0, side1);
    if (room >= LANES) {
        _mm_storeu_ps(entry, first);
        _mm_storeu_ps(entry + LANES, second);
    } else {
        float woven[2 * LANES];
        _mm_storeu_ps(woven, first);
        _mm_storeu_ps(woven + LANES, second);
        std::memcpy(entry, woven, 2 * sizeof(float) * static_cast<unsigned>(count));
    }
}

}  // namespace

void PairFillSse2(float* entry, int count, int room, const VoiceSlice* slots)
{
    bool uniform = true;
    for (int v = 0; v < 4; v++)
        uniform = uniform && !Masked(slots[v]);
    if (uniform) {
        const auto level = [](const VoiceSlice& v) { return v.Volume >= GATECYCLE ? v.Level : 0.0f; };
        const __m128 side0 = _mm_set1_ps(level(slots[0]) + level(slots[1]));
        const __m128 side1 = _mm_set1_ps(level(slots[2]) + level(slots[3]));
        for (int k = 0; k < count; k += LANES)
            Store(entry + 2 * k, side0, side1, count - k, room - k);
        return;
    }
    __m128i phase[4], volume[4];
    __m128 level[4];
    for (int v = 0; v < 4; v++) {
        phase[v] = _mm_add_epi32(_mm_set1_epi32(slots[v].Phase), _mm_setr_epi32(0, 1, 2, 3));
        volume[v] = _mm_set1_epi32(slots[v].Volume);
        level[v] = _mm_set1_ps(slots[v].Level);
    }
    const __m128i mask = _mm_set1_epi32(CYCLEMASK), step = _mm_set1_epi32(LANES);
    for (int k = 0; k < count; k += LANES) {
        __m128 gated[4];
        for (int v = 0; v < 4; v++) {
            const __m128i on = _mm_cmpgt_epi32(volume[v], _mm_and_si128(phase[v], mask));
            gated[v] = _mm_and_ps(_mm_castsi128_ps(on), level[v]);
            phase[v] = _mm_add_epi32(phase[v], step);
        }
        Store(entry + 2 * k, _mm_add_ps(gated[0], gated[1]), _mm_add_ps(gated[2], gated[3]), count - k, room - k);
    }
}

void VoiceAddSse2(float* side, int count, const VoiceSlice& slice)
{
    if (slice.Volume <= 0)
        return;
    const __m128 level = _mm_set1_ps(slice.Level);
    int k = 0;
    if (slice.Volume >= GATECYCLE) {
        for (; k + LANES <= count; k += LANES)
            _mm_storeu_ps(side + k, _mm_add_ps(_mm_loadu_ps(side + k), level));
    } else {
        const __m128i mask = _mm_set1_epi32(CYCLEMASK), step = _mm_set1_epi32(LANES);
        const __m128i volume = _mm_set1_epi32(slice.Volume);
        __m128i phase = _mm_add_epi32(_mm_set1_epi32(slice.Phase), _mm_setr_epi32(0, 1, 2, 3));
        for (; k + LANES <= count; k += LANES) {
            const __m128i on = _mm_cmpgt_epi32(volume, _mm_and_si128(phase, mask));
            const __m128 gated = _mm_and_ps(_mm_castsi128_ps(on), level);
            _mm_storeu_ps(side + k, _mm_add_ps(_mm_loadu_ps(side + k), gated));
            phase = _mm_add_epi32(phase, step);
        }
    }
    for (; k < count; k++)
        if (((slice.Phase + k) & CYCLEMASK) < slice.Volume)
            side[k] += slice.Level;
}

void SideWeaveSse2(float* entry, const float* side0, const float* side1, int count, float scale)
{
    const bool scaled = scale != 1.0f;
    const __m128 factor = _mm_set1_ps(scale);
    int k = 0;
    for (; k + LANES <= count; k += LANES) {
        __m128 a = _mm_loadu_ps(side0 + k);
        __m128 b = _mm_loadu_ps(side1 + k);
        if (scaled) {
            a = _mm_mul_ps(a, factor);
            b = _mm_mul_ps(b, factor);
        }
        Store(entry + 2 * k, a, b, LANES, LANES);
    }
    for (; k < count; k++) {
        entry[2 * k] = scaled ? side0[k] * scale : side0[k];
        entry[2 * k + 1] = scaled ? side1[k] * scale : side1[k];
    }
}

#endif
