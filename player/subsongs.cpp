#include "player/subsongs.h"

#include <memory>

void StartSongAt(ModPlayer& player, int position)
{
    player.Reset();
    // The channels start afresh, but keep how the clock reads the period table.
    for (ModChan& chan : player.Chans) {
        const int asStored = chan.AsStored;
        chan = ModChan();
        chan.AsStored = asStored;
    }
    player.OrderPos = position;
}

std::vector<int> FindSubsongs(const ModPlayer& player, std::int64_t cap, std::int64_t ticks,
                              std::vector<SongRows>* earlier)
{
    auto chip = std::make_unique<Paula>();
    auto copy = std::make_unique<ModPlayer>(player);
    copy->Chip = chip.get();
    // Playback wraps at the song length, so only positions below it can start a song.
    const int positions = sMin(copy->SongLength, ORDERSLOTS);
    bool reached[ORDERSLOTS] = {};
    // The rows every song so far has played.
    auto played = std::make_unique<SongRows>();
    std::vector<int> starts;
    for (int start = 0; start < sMax(positions, 1); start++) {
        if (reached[start])
            continue;
        starts.push_back(start);
        if (earlier)
            earlier->push_back(*played);
        StartSongAt(*copy, start);
        SongEndWatch watch;
        watch.Earlier = played.get();
        const SongLength song = PlayThrough(*copy, watch, 1, cap, &ticks);
        if (!song.Ended && ticks <= 0)
            break;
        *played |= watch.Played;
        for (int pos = 0; pos < ORDERSLOTS; pos++)
            for (int row = 0; row < ROWS && !reached[pos]; row++)
                reached[pos] = watch.Played[pos * ROWS + row];
    }
    return starts;
}
