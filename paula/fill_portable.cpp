#include "paula/kernels.h"

namespace {

// Ticks in one gate cycle; phases wrap by mask.
constexpr int CYCLEMASK = 63;

float Gated(const VoiceSlice& v, int tick)
{
    return ((v.Phase + tick) & CYCLEMASK) < v.Volume ? v.Level : 0.0f;
}

// One side at one tick: its slices added in order into a cleared sum.
float Side(const VoiceSlice* slices, int n, int tick)
{
    float sum = 0.0f;
    for (int v = 0; v < n; v++)
        sum += Gated(slices[v], tick);
    return sum;
}

}  // namespace

void PairFillPortable(float* entry, int count, int, const VoiceSlice* slots)
{
    for (int k = 0; k < count; k++) {
        entry[2 * k] = Gated(slots[0], k) + Gated(slots[1], k);
        entry[2 * k + 1] = Gated(slots[2], k) + Gated(slots[3], k);
    }
}

void RingFillPortable(float* entry, int count, int, const RingVoices& voices)
{
    const VoiceSlice* left = voices.Slices;
    const VoiceSlice* right = voices.Slices + voices.Count[0];
    const bool scaled = voices.Scale != 1.0f;
    for (int k = 0; k < count; k++) {
        const float a = Side(left, voices.Count[0], k);
        const float b = Side(right, voices.Count[1], k);
        entry[2 * k] = scaled ? a * voices.Scale : a;
        entry[2 * k + 1] = scaled ? b * voices.Scale : b;
    }
}
