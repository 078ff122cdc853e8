// How long a song plays, found before rendering by running a copy of the
// player tick by tick without sound and without a chip. The replayer never
// reads the chip's state back, so its ticks fall exactly as in the real
// render, and the rendering itself stays the plain Machine::Render path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/modplayer.h"
#include "player/moduleimage.h"
#include "player/songend.h"

// One playthrough ends at the latest after the player's playing time: 1464
// passes of 32768 frames, 999.424 seconds.
constexpr std::int64_t PLAYTHROUGHCAP = 1464LL * 32768;

struct SongLength {
    std::int64_t Frames;
    bool Ended;   // false: the last playthrough ran to the cap without coming back
};

// Ticks player on, from its current state, through loops playthroughs, each
// ending where the song comes back to a row already played (as watch sees
// it); a playthrough that runs cap frames without coming back ends there, and
// so does the whole, and so does one that ends in an earlier song's row: the
// song has nothing more of its own to play. When ticks is given it holds the
// ticks still allowed and is counted down: once it reaches 0 the whole ends
// there too, as not come back.
inline SongLength PlayThrough(ModPlayer& player, SongEndWatch& watch, int loops, std::int64_t cap,
                              std::int64_t* ticks = nullptr)
{
    std::int64_t frames = 0, start = 0;
    int ended = 0;
    for (;;) {
        const bool back = watch.Returns(player);
        // The cap may fall inside the tick just run; a return exactly at it still counts.
        const std::int64_t played = frames - start;
        if (played > cap || (played == cap && !back))
            return {start + cap, false};
        if (ticks && *ticks <= 0 && !back)
            return {frames, false};
        if (back) {
            if (++ended == loops || watch.InEarlier)
                return {frames, true};
            watch.ForgetPlayed();
            start = frames;
        }
        frames += player.NextTick();
        if (ticks)
            --*ticks;
    }
}

// The frames that player would render from its current state on: a copy of
// it runs, so player itself is left as it was. earlier holds the rows of the
// songs before the one playing (null: none).
inline SongLength MeasureFrom(const ModPlayer& player, int loops, std::int64_t cap = PLAYTHROUGHCAP,
                              const SongRows* earlier = nullptr)
{
    auto copy = std::make_unique<ModPlayer>(player);
    SongEndWatch watch;
    watch.Earlier = earlier;
    return PlayThrough(*copy, watch, loops, cap);
}

// The frames of loops playthroughs of the song from its start. image is the
// module of channels channels as prepared, before any player has rewritten
// its sample headers; the tick lengths follow the sound options' rate, the
// reading of its bytes rules. Past its first extent bytes the image is zero:
// the copy the player runs on takes only those.
inline SongLength MeasureSong(const std::uint8_t* image, int channels, int loops, std::int64_t cap = PLAYTHROUGHCAP,
                              const SoundOptions& sound = SoundOptions(), const Dialect& rules = Dialect(),
                              std::size_t extent = IMAGESIZE)
{
    const ModuleImage copy(image, extent);
    auto player = std::make_unique<ModPlayer>(copy.Bytes, channels, sound, rules);
    return MeasureFrom(*player, loops, cap);
}
