#include "paula/kernels.h"

namespace {

// Ticks in one gate cycle; phases wrap by mask.
constexpr int CYCLEMASK = 63;

float Gated(const VoiceSlice& v, int tick)
{
    return ((v.Phase + tick) & CYCLEMASK) < v.Volume ? v.Level : 0.0f;
}

}  // namespace

void RingFillPortable(float* entry, int count, int, const VoiceSlice* slices)
{
    for (int k = 0; k < count; k++) {
        entry[2 * k] = Gated(slices[0], k) + Gated(slices[1], k);
        entry[2 * k + 1] = Gated(slices[2], k) + Gated(slices[3], k);
    }
}
