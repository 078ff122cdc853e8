// quarnel_open with scans shorter than the library's own, so that a caller
// that opens many inputs (the fuzzer) keeps each open small.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/quarnel/quarnel.h"
#include "player/format.h"
#include "player/songlength.h"
#include "player/subsongs.h"

struct ScanLimits {
    std::int64_t Cap = PLAYTHROUGHCAP;           // frames a playthrough lasts at most, at OUTRATE
    std::int64_t SubsongTicks = SUBSONGSCANTICKS; // ticks the search for subsongs plays in all
    TimingLimits Timing = FULLTIMING;            // how much of a song tells its timing
};

// quarnel_open_ex, with limits in place of the library's cap and tick budgets.
quarnel_module* OpenWithLimits(const void* data, std::size_t size, const quarnel_settings* settings,
                               const ScanLimits& limits, int* kind, char* error, std::size_t errorSize);
