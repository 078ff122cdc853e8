// How a module is to sound: which machine's clock drives the chip, the output
// rate, the analogue stages after the chip, and the gain. The defaults are
// the model's own sound.
#pragma once

#include "paula/paula.h"

enum class Clock {
    Model,  // PAULARATE, notes one table step down, slides within 120 .. 907
    Pal,    // PALCLOCK, notes as stored, slides within 113 .. 856
    Ntsc,   // NTSCCLOCK, the same as Pal otherwise
};

enum class AnalogFilter {
    None,   // the chip's output as it is
    A500,   // the Amiga 500's output low-pass (4.4 kHz) and coupling high-pass
    A1200,  // the Amiga 1200's: the same high-pass, a low-pass at 34 kHz
};

// The LED filter, which the module switches with E0x.
enum class Led {
    Default,  // Auto with A500 and A1200, Off with None
    Auto,     // as the module says; off until it says otherwise
    On,       // on whatever the module says
    Off,      // off whatever the module says
};

// Gain limits in dB.
constexpr float MINGAINDB = -60.0f;
constexpr float MAXGAINDB = 24.0f;

struct SoundOptions {
    ::Clock Clock = ::Clock::Model;
    int Rate = OUTRATE;                       // output frames per second, MINOUTRATE .. MAXOUTRATE
    ::AnalogFilter Filter = ::AnalogFilter::None;
    ::Led Led = ::Led::Default;
    float GainDb = 0.0f;                      // after the analogue stages, MINGAINDB .. MAXGAINDB
    float Separation = DEFAULTSEPARATION;     // stereo separation -1 .. 1; 1 = hard sides, 0 = mono, -1 = swapped
    PaulaEngine Engine = PaulaEngine::Exact;  // how the chip's output is filtered; fixed once the player renders
};

// Slide limits: the highest and the lowest note a slide reaches, as periods.
struct PeriodLimits {
    int Min;
    int Max;
};
// The real machines play a stored period as stored: ProTracker's 113 .. 856.
constexpr PeriodLimits STOREDLIMITS = {113, 856};
// The model clock plays each note one table step below its stored period, so
// its limits are where 113 and 856 actually sound.
constexpr PeriodLimits MODELLIMITS = {120, 907};

inline int ClockRate(Clock clock)
{
    switch (clock) {
    case Clock::Pal: return PALCLOCK;
    case Clock::Ntsc: return NTSCCLOCK;
    default: return PAULARATE;
    }
}

inline PeriodLimits SlideLimits(Clock clock) { return clock == Clock::Model ? MODELLIMITS : STOREDLIMITS; }

// Whether the LED filter follows the module's E0x, and whether it is on otherwise.
inline Led EffectiveLed(const SoundOptions& options)
{
    if (options.Led != Led::Default)
        return options.Led;
    return options.Filter == AnalogFilter::None ? Led::Off : Led::Auto;
}
