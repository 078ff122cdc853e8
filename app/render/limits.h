// How long a rendering may get.
#pragma once

#include <cstdint>

// One playthrough ends at the latest after the player's playing time: 1464
// passes of 32768 frames, 999.424 seconds.
constexpr std::int64_t PLAYTHROUGHCAP = 1464LL * 32768;
constexpr int MAXLOOPS = 100;
// Longest explicit length, for --frames and --seconds.
constexpr std::int64_t MAXSECONDS = 100 * 3600;
