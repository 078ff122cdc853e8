// How long a song plays, found before rendering by running a second player
// over a copy of the module tick by tick without sound. The replayer never
// reads the chip's state back, so its ticks fall exactly as in the real
// render, and the rendering itself stays the plain ModPlayer::Render path.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "app/render/limits.h"
#include "app/render/songend.h"
#include "player/modplayer.h"

struct SongLength {
    std::int64_t Frames;
    bool Ended;   // false: the last playthrough ran to the cap without coming back
};

// The frames of loops playthroughs, each ending where the song comes back to
// a row already played; a playthrough that runs cap frames without coming
// back ends there, and so does the rendering. image is the module as loaded,
// before any player has rewritten its sample headers; the tick lengths follow
// sound's rate.
inline SongLength MeasureSong(const std::uint8_t* image, int loops, std::int64_t cap = PLAYTHROUGHCAP,
                              const SoundOptions& sound = SoundOptions())
{
    auto copy = std::make_unique<std::uint8_t[]>(IMAGESIZE);
    std::memcpy(copy.get(), image, IMAGESIZE);
    auto chip = std::make_unique<Paula>();
    auto player = std::make_unique<ModPlayer>(chip.get(), copy.get(), sound);
    SongEndWatch watch;
    std::int64_t frames = 0, start = 0;
    int ended = 0;
    for (;;) {
        const bool back = watch.Returns(*player);
        // The cap may fall inside the tick just run; a return exactly at it still counts.
        const std::int64_t played = frames - start;
        if (played > cap || (played == cap && !back))
            return {start + cap, false};
        if (back) {
            if (++ended == loops)
                return {frames, true};
            watch.ForgetPlayed();
            start = frames;
        }
        player->Tick();
        frames += player->TickLen;
    }
}
