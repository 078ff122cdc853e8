// The replayer's tables: the Amiga's periods of five octaves, the finetuned
// periods built from them, ProTracker's own finetuned table for the real
// machines' clocks, and the sine its vibrato and tremolo swing by.
#pragma once

#include <cstdint>

#include "player/sample.h"

constexpr int BASENOTES = 61;       // base periods: "no note" and five octaves
constexpr int PTABLECOLS = 61;      // finetuned periods per finetune row: one below C-1, five octaves
constexpr int TRACKERNOTES = 36;    // the notes of ProTracker's own table: its C-1 (856) to B-3 (113)
constexpr int TRACKERFIRSTNOTE = 13; // the note index of its C-1
constexpr int VIBWAVES = 4;         // sine, ramp, square, and square again
constexpr int VIBDEPTHS = 15;       // depths 1 .. 15
constexpr int VIBSTEPS = 64;        // positions per waveform cycle; the second half swings the other way

extern const std::int32_t BasePTable[BASENOTES];
extern std::int32_t PTable[FINETUNES * PTABLECOLS];               // [finetune & 15][column]; BuildTables
extern const std::uint16_t TrackerPeriods[FINETUNES][TRACKERNOTES]; // [finetune & 15][note - TRACKERFIRSTNOTE]
extern const std::uint8_t HalfSine[VIBSTEPS / 2];                 // the replayer's vibrato sine, 0 .. 255

// Fills PTable once per process, safe to call from several threads at once.
void BuildTables();

// The size of a vibrato or tremolo swing, 0 .. 255, at position pos (0 ..
// 63) of a waveform; which way it goes is the position's half.
inline int Waveform(int wave, int pos)
{
    const int i = pos & (VIBSTEPS / 2 - 1);
    switch (wave) {
    case 0: return HalfSine[i];
    case 1: return pos < VIBSTEPS / 2 ? i * 8 : 255 - i * 8;
    default: return 255;
    }
}
// What a swing of waveform position pos and depth adds: shift is 7 for
// periods, 6 for volumes.
inline int Swing(int wave, int pos, int depth, int shift)
{
    const int delta = (Waveform(wave, pos) * depth) >> shift;
    return pos < VIBSTEPS / 2 ? delta : -delta;
}
