// Four ticks at a time: each voice's gate becomes a lane mask from its phase,
// the masked levels of a side are added, and the two sides are woven into
// entries. The leading voices of a side that are full or silent all along
// are added once; where every voice is, the entries are all the same and
// are only stored.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

#include "paula/kernels.h"

namespace {

constexpr int CYCLE = 64;
constexpr int CYCLEMASK = CYCLE - 1;
constexpr int LANES = 4;

bool Masked(const VoiceSlice& v) { return v.Volume > 0 && v.Volume < CYCLE; }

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
        const auto level = [](const VoiceSlice& v) { return v.Volume >= CYCLE ? v.Level : 0.0f; };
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

namespace {

// One voice of a side after its constant lead: a level on every tick, or a gated one.
struct Term {
    __m128i Phase;   // gate phase of each lane, moved on by LANES per block
    __m128i Volume;
    __m128 Level;
    bool Gated;
};

struct SideTerms {
    __m128 Base;  // the leading voices that are the same on every tick, added in order
    Term Terms[MAXSIDEVOICES];
    int Count;

    void Build(const VoiceSlice* slices, int n)
    {
        float base = 0.0f;
        int v = 0;
        for (; v < n && !Masked(slices[v]); v++)
            base += slices[v].Volume >= CYCLE ? slices[v].Level : 0.0f;
        Base = _mm_set1_ps(base);
        Count = 0;
        for (; v < n; v++) {
            const VoiceSlice& s = slices[v];
            if (s.Volume <= 0)
                continue;
            Terms[Count++] = {_mm_add_epi32(_mm_set1_epi32(s.Phase), _mm_setr_epi32(0, 1, 2, 3)),
                              _mm_set1_epi32(s.Volume), _mm_set1_ps(s.Level), Masked(s)};
        }
    }

    __m128 Next()
    {
        const __m128i mask = _mm_set1_epi32(CYCLEMASK), step = _mm_set1_epi32(LANES);
        __m128 sum = Base;
        for (int i = 0; i < Count; i++) {
            Term& t = Terms[i];
            __m128 x = t.Level;
            if (t.Gated) {
                const __m128i on = _mm_cmpgt_epi32(t.Volume, _mm_and_si128(t.Phase, mask));
                x = _mm_and_ps(_mm_castsi128_ps(on), t.Level);
                t.Phase = _mm_add_epi32(t.Phase, step);
            }
            sum = _mm_add_ps(sum, x);
        }
        return sum;
    }
};

}  // namespace

void RingFillSse2(float* entry, int count, int room, const RingVoices& voices)
{
    SideTerms sides[2];
    sides[0].Build(voices.Slices, voices.Count[0]);
    sides[1].Build(voices.Slices + voices.Count[0], voices.Count[1]);
    const bool scaled = voices.Scale != 1.0f;
    const __m128 scale = _mm_set1_ps(voices.Scale);
    if (sides[0].Count == 0 && sides[1].Count == 0) {
        const __m128 a = scaled ? _mm_mul_ps(sides[0].Base, scale) : sides[0].Base;
        const __m128 b = scaled ? _mm_mul_ps(sides[1].Base, scale) : sides[1].Base;
        for (int k = 0; k < count; k += LANES)
            Store(entry + 2 * k, a, b, count - k, room - k);
        return;
    }
    for (int k = 0; k < count; k += LANES) {
        __m128 a = sides[0].Next();
        __m128 b = sides[1].Next();
        if (scaled) {
            a = _mm_mul_ps(a, scale);
            b = _mm_mul_ps(b, scale);
        }
        Store(entry + 2 * k, a, b, count - k, room - k);
    }
}

#endif
