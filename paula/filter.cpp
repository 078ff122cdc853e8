#include "paula/filter.h"

#include "util/helpers.h"

void MakeTaps(float* taps, float cutoff)
{
    const float c = cutoff;
    const float w = sFPi * c;
    for (int i = -TAPCENTRE; i <= TAPCENTRE; i++) {
        const float x = static_cast<float>(i) * w;
        const float v = sFSinc(x) * c;
        const float h = sFHamming(static_cast<float>(i) / static_cast<float>(WINDOWHALF));
        taps[i + TAPCENTRE] = h * v;
    }
}

void MakePairTaps(const float* taps, int pairStep, float* pairTaps)
{
    const auto tapOrZero = [taps](int j) { return j >= FIRSTTAP && j <= LASTTAP ? taps[j] : 0.0f; };
    for (int t = 1; t <= PairSteps(pairStep); t++) {
        pairTaps[2 * (t - 1)] = tapOrZero(t);
        pairTaps[2 * (t - 1) + 1] = tapOrZero(t - PairSkew(pairStep));
    }
}
