/*
 * Computes the windowed-sinc taps and interleaves skewed copies of them, so that one step over the
 * ring can serve two or four frames.
 */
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

namespace {

float TapOrZero(const float* taps, int j) { return j >= FIRSTTAP && j <= LASTTAP ? taps[j] : 0.0f; }

}  // namespace

void MakePairTaps(const float* taps, int pairStep, float* pairTaps)
{
    for (int t = 1; t <= PairSteps(pairStep); t++) {
        pairTaps[2 * (t - 1)] = TapOrZero(taps, t);
        // At pair step 78 the skew is 76: the upper frame gets 0 until t = 77 takes taps[1].
        pairTaps[2 * (t - 1) + 1] = TapOrZero(taps, t - PairSkew(pairStep));
    }
}

void MakeQuadTaps(const float* taps, int pairStep, float* quadTaps)
{
    // At pair step 78 the fourth frame's skew is 228, so the last step, 1250, takes its
    // taps[1022].
    for (int t = 1; t <= QuadSteps(pairStep); t++)
        for (int q = 0; q < 4; q++)
            quadTaps[4 * (t - 1) + q] = TapOrZero(taps, t - QuadSkew(pairStep, q));
}
