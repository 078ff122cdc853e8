// The whole sound chip: four voices, two rings at the internal rate, the
// resampling filter and the stereo mix.
#pragma once

#include <cstdint>

#include "paula/filter.h"
#include "paula/voice.h"

struct Paula {
    using Voice = PaulaVoice;

    float Taps[TAPCOUNT];          // filter coefficients, symmetric about TAPCENTRE
    Voice Voices[4];               // module channel i drives Voices[i]
    float Ring[2][RINGLEN];        // [0] voices 0 + 3 (left side), [1] voices 1 + 2 (right side)
    std::int32_t WritePos = 0;     // next ring index to render, 0 .. 4096 (4096 stands for 0)
    std::int32_t ReadPos = 0;      // integer read position in internal ticks, 0 .. 4095
    float ReadFrac = 0.0f;         // fractional read position, 0 <= f < 1
    float MasterVolume = 0.0f;     // output gain, 0.66
    float Separation = 0.0f;       // stereo separation -1 .. 1; 1 = hard sides, 0 = mono, -1 = swapped

    Paula();

    // Writes frames stereo frames (left, right) into out; renders voices as needed.
    void Render(float* out, int frames);
    // The straightforward evaluation, kept as the reference the fast kernels are checked against.
    void RenderPlain(float* out, int frames);

    // Refills both rings up to HISTORY entries behind the read position.
    void Calc();
    // Clears count entries of both rings from index pos and lets the voices add into them.
    void CalcFrag(int pos, int count);
};
