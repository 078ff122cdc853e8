// The order in which quarnel-play goes through its modules.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

class Playlist {
public:
    // count modules, as given or (shuffle) in a random order drawn anew for
    // every round; repeat starts another round after the last module.
    Playlist(std::size_t count, bool shuffle, bool repeat, unsigned seed);

    // The module to play, as its index in the list given.
    std::size_t Current() const { return Order[Pos]; }
    // Moves to the next module; false when the list has ended.
    bool Next();
    // Moves to the module before; false (staying) at the first of a round.
    bool Previous();
    // Rounds begun so far, from 1.
    int Round() const { return Rounds; }

private:
    void Draw();

    std::vector<std::size_t> Order;
    std::size_t Pos = 0;
    bool Shuffle, Repeat;
    int Rounds = 1;
    std::mt19937 Random;
};
