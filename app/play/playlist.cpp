/*
 * Keeps a list of module indices and a place in it, redrawing the list whenever a repeat starts
 * another round.
 */
#include "app/play/playlist.h"

#include <algorithm>
#include <numeric>

Playlist::Playlist(std::size_t count, bool shuffle, bool repeat, unsigned seed)
    : Order(count), Shuffle(shuffle), Repeat(repeat), Random(seed)
{
    Draw();
}

void Playlist::Draw()
{
    std::iota(Order.begin(), Order.end(), std::size_t{0});
    if (Shuffle)
        std::shuffle(Order.begin(), Order.end(), Random);
}

bool Playlist::Next()
{
    if (Pos + 1 < Order.size()) {
        Pos++;
        return true;
    }
    if (!Repeat)
        return false;
    // Overwrites the finished round's order, so Previous cannot step back into it.
    Draw();
    Pos = 0;
    Rounds++;
    return true;
}

bool Playlist::Previous()
{
    if (Pos == 0)
        return false;
    Pos--;
    return true;
}
