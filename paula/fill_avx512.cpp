// Sixteen ticks at a time: every voice that sounds, up to four a side, held
// in registers across a whole refill (paula/fill_runs.h); each side's sum is
// woven into the ring once, with no side buffer between. Built with
// -mavx512f.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "paula/fill_runs.h"
#include "paula/kernels.h"

namespace {

constexpr int CYCLEMASK = GATECYCLE - 1;

// The vectors of the fill (paula/fill_runs.h).
struct Wide {
    using Floats = __m512;
    static constexpr int LANES = 16;
    static Floats Broadcast(float x) { return _mm512_set1_ps(x); }
    static Floats Zero() { return _mm512_setzero_ps(); }
    static Floats Add(Floats a, Floats b) { return _mm512_add_ps(a, b); }
    static Floats Mul(Floats a, Floats b) { return _mm512_mul_ps(a, b); }
    static void MakeGate(const VoiceRun& run, std::int32_t* gate)
    {
        const __m512i volume = _mm512_set1_epi32(run.Volume);
        const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        for (int j = 0; j < GATECYCLE; j += LANES) {
            const __m512i phase =
                _mm512_and_si512(_mm512_add_epi32(_mm512_set1_epi32(run.Phase + j), lane), _mm512_set1_epi32(CYCLEMASK));
            const __mmask16 open = _mm512_cmpgt_epi32_mask(volume, phase);
            _mm512_store_si512(gate + j, _mm512_maskz_mov_epi32(open, _mm512_set1_epi32(-1)));
        }
    }
    static Floats Gate(const std::int32_t* gate, Floats ticks)
    {
        return _mm512_castsi512_ps(_mm512_and_si512(_mm512_load_si512(gate), _mm512_castps_si512(ticks)));
    }
    static Floats Later(Floats ticks, Floats next, int from)
    {
        return _mm512_mask_blend_ps(static_cast<__mmask16>(0xFFFFu << from), ticks, next);
    }
    // Past the count lie entries still to be read.
    static void Store(float* entry, Floats side0, Floats side1, int count)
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
};

}  // namespace

void RunFillAvx512(float* entry, int count, const VoiceRun* runs, int side0, int side1, float scale)
{
    fillruns::RunFill<Wide>(entry, count, runs, side0, side1, scale);
}

#endif
