// What the tests of the chip model share: bit patterns of floats, a small
// generator, noise samples and the clocks and rates the fast paths are proven for.
#pragma once

#include <cstdint>
#include <cstring>

#include "paula/rates.h"

inline std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct Random {
    std::uint32_t State;
    std::uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    // Any float from -2 to 2 with a full mantissa, so that every rounding shows.
    float Sample() { return static_cast<float>(Next()) / static_cast<float>(1u << 23) - 1.0f; }
};

// Pseudo-random samples of full-scale noise: every byte a step, the harshest
// signal for the filter.
struct Samples {
    static constexpr int LENGTH = 3000;
    std::int8_t Data[4][LENGTH];
    Samples()
    {
        Random r{12345};
        for (auto& sample : Data)
            for (std::int8_t& b : sample)
                b = static_cast<std::int8_t>(r.Next());
    }
};
inline const Samples SAMPLES;

// The clocks and output rates the fast paths are proven for: the default, the
// real machines' clocks at the two common rates, and the extremes.
struct Rates {
    const char* Name;
    int Clock, Rate;
};
inline const Rates RATES[] = {
    {"model at 48000", PAULARATE, OUTRATE},  {"pal at 48000", PALCLOCK, 48000},
    {"pal at 44100", PALCLOCK, 44100},       {"ntsc at 48000", NTSCCLOCK, 48000},
    {"ntsc at 44100", NTSCCLOCK, 44100},     {"model at 8000", PAULARATE, MINOUTRATE},
    {"pal at 192000", PALCLOCK, MAXOUTRATE},
};
