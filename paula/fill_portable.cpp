/*
 * Scalar fills, one tick at a time: four slots go straight into entries, or voices are summed into
 * side buffers that are then woven and scaled.
 */
#include "paula/kernels.h"

namespace {

// Gate phases wrap by mask.
constexpr int CYCLEMASK = GATECYCLE - 1;

// The masked phase is 0 .. 63, so volume 0 never opens the gate and 64 always does.
bool On(const VoiceSlice& v, int tick) { return ((v.Phase + tick) & CYCLEMASK) < v.Volume; }

float Gated(const VoiceSlice& v, int tick) { return On(v, tick) ? v.Level : 0.0f; }

}  // namespace

// Writes exactly count entries, so the room is not needed.
void PairFillPortable(float* entry, int count, int, const VoiceSlice* slots)
{
    for (int k = 0; k < count; k++) {
        entry[2 * k] = Gated(slots[0], k) + Gated(slots[1], k);
        entry[2 * k + 1] = Gated(slots[2], k) + Gated(slots[3], k);
    }
}

void VoiceAddPortable(float* side, int count, const VoiceSlice& slice)
{
    for (int k = 0; k < count; k++)
        if (On(slice, k))
            side[k] += slice.Level;
}

void SideWeavePortable(float* entry, const float* side0, const float* side1, int count, float scale)
{
    const bool scaled = scale != 1.0f;
    for (int k = 0; k < count; k++) {
        entry[2 * k] = scaled ? side0[k] * scale : side0[k];
        entry[2 * k + 1] = scaled ? side1[k] * scale : side1[k];
    }
}
