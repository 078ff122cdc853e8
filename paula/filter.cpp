#include "paula/filter.h"

#include "util/helpers.h"

void MakeTaps(float* taps)
{
    const float c = CUTOFF;
    const float w = sFPi * c;
    for (int i = -TAPCENTRE; i <= TAPCENTRE; i++) {
        const float x = static_cast<float>(i) * w;
        const float v = sFSinc(x) * c;
        const float h = sFHamming(static_cast<float>(i) / static_cast<float>(WINDOWHALF));
        taps[i + TAPCENTRE] = h * v;
    }
}
