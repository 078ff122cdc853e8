#include "player/subsongs.h"

#include <memory>

std::vector<int> FindSubsongs(const ModPlayer& player, std::int64_t cap, std::int64_t ticks,
                              std::vector<SongRows>* earlier)
{
    auto copy = std::make_unique<ModPlayer>(player);
    // Playback wraps at the song length, so only positions below it can start a song.
    const int positions = copy->Positions();
    bool reached[ORDERSLOTS] = {};
    // The rows every song so far has played.
    auto played = std::make_unique<SongRows>();
    std::vector<int> starts;
    for (int start = 0; start < positions; start++) {
        if (reached[start])
            continue;
        starts.push_back(start);
        if (earlier)
            earlier->push_back(*played);
        copy->StartAt(start);
        SongEndWatch watch;
        watch.Earlier = played.get();
        const SongLength song = PlayThrough(*copy, watch, 1, cap, &ticks);
        if (!song.Ended && ticks <= 0)
            break;
        *played |= watch.Played;
        for (int pos = 0; pos < ORDERSLOTS; pos++)
            reached[pos] = reached[pos] || watch.Visited[pos];
    }
    return starts;
}
