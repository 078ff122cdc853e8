/*
 * Draws the progress line on standard error, returning to its start and overwriting it each time.
 * Begin must come first, as it sets the clock reading and total that Draw works from; Update
 * limits the redraws, while End draws regardless.
 */
#include "app/render/progress.h"

#include <time.h>

#include <cstdio>
#include <cstring>


constexpr int BARWIDTH = 30;
constexpr double REDRAWSECONDS = 0.1;

static double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ProgressBar::Begin(std::int64_t total, bool shown)
{
    Shown = shown;
    Total = total;
    Start = Now();
    LastDraw = -1;
    if (Shown)
        Draw(0, Start);
}

void ProgressBar::Update(std::int64_t done)
{
    if (!Shown)
        return;
    const double now = Now();
    if (now - LastDraw >= REDRAWSECONDS)
        Draw(done, now);
}

void ProgressBar::End(std::int64_t done)
{
    if (!Shown)
        return;
    Draw(done, Now());
    std::fputc('\n', stderr);
}

// done must lie between 0 and Total, or the bar would be filled outside its 30 cells. With 15 of
// 40 frames after 75 seconds, part is 0.375, giving 11 cells, 37% and 1:15. A Total of 0 shows as
// full.
void ProgressBar::Draw(std::int64_t done, double now)
{
    LastDraw = now;
    const double part = Total > 0 ? static_cast<double>(done) / static_cast<double>(Total) : 1.0;
    const int filled = static_cast<int>(part * BARWIDTH);
    char bar[BARWIDTH + 1];
    std::memset(bar, '#', static_cast<std::size_t>(filled));
    std::memset(bar + filled, '.', static_cast<std::size_t>(BARWIDTH - filled));
    bar[BARWIDTH] = 0;
    const double elapsed = now - Start;
    const int seconds = static_cast<int>(elapsed);
    std::fprintf(stderr, "\r[%s] %3d%%  %d:%02d", bar, static_cast<int>(part * 100), seconds / 60, seconds % 60);
    if (elapsed > 0 && done > 0)
        std::fprintf(stderr, "  %.0fx real time", static_cast<double>(done) / Rate / elapsed);
    // Clears what a longer earlier line left.
    std::fputs("\x1b[K", stderr);
    std::fflush(stderr);
}
