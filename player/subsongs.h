// Further songs in one module: game modules often keep a title tune, a level
// tune and a jingle in one order list, each ending where it jumps back into
// itself or runs into a song before it. The song from position 0 is song 0;
// the first song position that no earlier song reaches starts the next one,
// and so on.
#pragma once

#include <cstdint>
#include <vector>

#include "player/modplayer.h"
#include "player/songlength.h"

// Puts player at the start of the song beginning at a song position, as a
// fresh player would stand there: default speed and tempo, channels cleared.
void StartSongAt(ModPlayer& player, int position);

// The search for songs plays at most this many ticks in all: a module can
// hold 128 songs that each run to the cap, which would cost 128 capped
// playthroughs (up to 78 million ticks at the lowest rate and the highest
// tempo). The budget is that of 16 songs running to the cap at the default
// rate and tempo, about 4.4 hours of music: real modules with many songs
// stay far below it.
constexpr std::int64_t SUBSONGSCANTICKS = 16 * (PLAYTHROUGHCAP / (OUTRATE / OUTFPS));

// The first song position of each song, in order; song 0 starts at 0. A song
// is played as one playthrough (ending as the song-end watch sees it, at the
// first row an earlier song played, or at cap frames) by a silent copy of
// player, which is left as it is. Once the songs played have used up ticks
// ticks in all, the song being played is the last one found: what it would
// still reach is unknown, so no later position can be told to start a song.
// When earlier is given, it gets for each song the rows the songs before it
// played, which end it.
std::vector<int> FindSubsongs(const ModPlayer& player, std::int64_t cap = PLAYTHROUGHCAP,
                              std::int64_t ticks = SUBSONGSCANTICKS, std::vector<SongRows>* earlier = nullptr);
