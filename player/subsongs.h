// Further songs in one module: game modules often keep a title tune, a level
// tune and a jingle in one order list, each ending where it jumps back into
// itself. The song from position 0 is song 0; the first song position that no
// earlier song reaches starts the next one, and so on.
#pragma once

#include <cstdint>
#include <vector>

#include "player/modplayer.h"
#include "player/songlength.h"

// Puts player at the start of the song beginning at a song position, as a
// fresh player would stand there: default speed and tempo, channels cleared.
void StartSongAt(ModPlayer& player, int position);

// The first song position of each song, in order; song 0 starts at 0. A song
// is played as one playthrough (ending as the song-end watch sees it, or at
// cap frames) by a silent copy of player, which is left as it is.
std::vector<int> FindSubsongs(const ModPlayer& player, std::int64_t cap = PLAYTHROUGHCAP);
