// What the tests of the chip model share: bit patterns of floats, a small
// generator, noise samples, the clocks and rates the fast paths are proven
// for, and real modules at the settings they are played at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "paula/rates.h"
#include "player/soundoptions.h"
#include "tests/test_support.h"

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

// A real module from Debian's game data: its package and its path inside it.
struct RealModuleName {
    const char* Package;
    const char* Path;
};

// Calls check(file, sound) with the bytes of each of modules that can be
// fetched, at the default settings and at PAL at 44100 frames a second.
// Returns how many modules were played, so that a test with none skips.
template <typename Check>
int ForRealModules(std::initializer_list<RealModuleName> modules, Check check)
{
    SoundOptions pal;
    pal.Clock = Clock::Pal;
    pal.Rate = 44100;
    int played = 0;
    for (const RealModuleName& m : modules) {
        const std::string path = RealModule(m.Package, m.Path);
        if (path.empty())
            continue;
        SCOPED_TRACE(path);
        const std::string bytes = ReadFile(path);
        const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
        for (const SoundOptions& sound : {SoundOptions(), pal})
            check(file, sound);
        played++;
    }
    return played;
}
