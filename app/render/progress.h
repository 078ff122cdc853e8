// A one-line progress bar on standard error: how far, how long, how fast.
#pragma once

#include <cstdint>

#include <quarnel/quarnel.h>

struct ProgressBar {
    bool Shown = false;
    std::int64_t Total = 0;     // frames to render
    double Start = 0;           // seconds on the monotonic clock
    double LastDraw = -1;
    int Rate = QUARNEL_DEFAULT_RATE;         // frames per second of the sound, for the speed

    void Begin(std::int64_t total, bool shown);
    // Redraws a few times a second at most.
    void Update(std::int64_t done);
    // Draws the finished bar and ends its line.
    void End(std::int64_t done);
    void Draw(std::int64_t done, double now);
};
