// How long a rendering may get.
#pragma once

#include <cstdint>

#include "app/args.h"
#include <quarnel/quarnel.h>   // QUARNEL_MAX_PLAYTHROUGH_FRAMES, where one playthrough ends at the latest

// The most threads the library renders one module on.
constexpr int MAXTHREADS = QUARNEL_MAX_THREADS;
// The most modules rendered at once; each has a file pending.
constexpr int MAXJOBS = 64;
// Longest explicit length, for --frames and --seconds.
constexpr std::int64_t MAXSECONDS = 100 * 3600;
