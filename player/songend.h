// Where a song ends: the first time playback, at the start of a row, comes
// back to a row (song position and row) that it has already played, or
// reaches one that an earlier song of the module played. The repeats of a
// pattern loop (E6) play rows again without ending the song.
#pragma once

#include <bitset>

#include "player/modplayer.h"

// A set of rows, by song position and row.
using SongRows = std::bitset<ORDERSLOTS * ROWS>;

struct SongEndWatch {
    SongRows Played;
    // The song positions a row of which has been played, kept through
    // ForgetPlayed: what the search for subsongs asks of a song.
    bool Visited[ORDERSLOTS] = {};
    // The rows of the songs before this one (none: null). Reaching one ends
    // the song for good: what follows is another song's.
    const SongRows* Earlier = nullptr;
    bool InEarlier = false;                // the song ended in one of them
    bool Started = false;                  // a row start has been seen
    int LastPos = 0, LastRow = 0;          // the last row start
    int LastLoopCount[MAXCHANNELS] = {};   // the channels' loop counters at the last row start
    // Rows LoopPos:0 .. LoopPos:LoopEnd are being repeated by a loop, as long
    // as playback moves on row by row inside them.
    bool InLoop = false;
    int LoopPos = 0, LoopEnd = 0;

    // Looks at the player before a tick; true when that tick starts a row
    // that was played before, outside a loop's repeats: the song's end.
    bool Returns(const ModPlayer& player)
    {
        const ModPlayer::Place next = player.Next();
        if (next.Tick != 0)
            return false;
        const int pos = next.Position, row = next.Row;
        if (pos < 0 || pos >= ORDERSLOTS || row < 0 || row >= ROWS)
            return false;
        bool repeat = false;
        if (Started) {
            // A loop jump raises its channel's counter and lands on its loop
            // row in the same position; any other jump (B, D) leaves the loop.
            bool loopJump = false;
            for (int c = 0; c < player.Channels(); c++) {
                const ModPlayer::Chan& chan = player.Channel(c);
                if (chan.LoopCount > LastLoopCount[c] && pos == LastPos && row == chan.LoopRow)
                    loopJump = true;
            }
            if (loopJump) {
                // A loop inside a running one (another channel's) extends it.
                LoopEnd = InLoop && LoopPos == pos ? sMax(LoopEnd, LastRow) : LastRow;
                LoopPos = pos;
                InLoop = true;
            }
            const bool onward = pos == LastPos && row == LastRow + 1;
            repeat = InLoop && (loopJump || onward) && pos == LoopPos && row <= LoopEnd;
            InLoop = repeat;
        }
        Started = true;
        LastPos = pos;
        LastRow = row;
        for (int c = 0; c < player.Channels(); c++)
            LastLoopCount[c] = player.Channel(c).LoopCount;
        const bool seen = Played[pos * ROWS + row];
        Played.set(pos * ROWS + row);
        Visited[pos] = true;
        InEarlier = Earlier && (*Earlier)[pos * ROWS + row];
        return (seen && !repeat) || InEarlier;
    }

    // Starts another playthrough at the row where the last one ended.
    void ForgetPlayed()
    {
        Played.reset();
        Played.set(LastPos * ROWS + LastRow);
    }
};
