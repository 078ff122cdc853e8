// What an integer format loses: samples beyond full scale are clipped, and the
// gain that would have kept them is reported.
#pragma once

#include <cmath>
#include <cstdint>

struct ClipTally {
    std::int64_t Clipped = 0;   // samples above 1.0 in magnitude
    float Peak = 0;             // the largest magnitude

    void Add(const float* samples, int count)
    {
        for (int i = 0; i < count; i++) {
            const float m = std::fabs(samples[i]);
            Clipped += m > 1.0f;
            if (m > Peak)
                Peak = m;
        }
    }

    // The largest gain in thousandths that brings the peak within full scale.
    double SafeGain() const { return Peak > 1.0f ? std::floor(1000.0 / Peak) / 1000.0 : 1.0; }
};
