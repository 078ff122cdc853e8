// A decoded pattern: 64 rows of the module's channels, with each stored
// period already matched to a note index.
#pragma once

#include <cstdint>

constexpr int ROWS = 64;
constexpr int CHANNELS = 4;       // the Amiga's channels, and those of most modules
constexpr int MAXCHANNELS = 32;   // the most a module's tag can name
constexpr int CELLBYTES = 4;      // one stored cell
constexpr int PERIODS = 1 << 12;  // a cell stores its period in 12 bits
constexpr int PATTERNBYTES = ROWS * CHANNELS * CELLBYTES;  // a stored four-channel pattern

// Bytes of a stored pattern of channels channels.
constexpr int PatternBytes(int channels) { return ROWS * channels * CELLBYTES; }

struct ModPattern {
    struct Event {
        std::int32_t SampleNo;  // 0 .. 255 as stored; 0 = no sample
        std::int32_t Note;      // 1 .. 60 index into the base period table; 0 = no note
        std::int32_t Effect;    // a Command (player/effects.h): 0 .. 15, or 0x10 .. 0x1F for E's sub-commands
        std::int32_t Param;     // 0 .. 255; for E's sub-commands x, 0 .. 15
    };

    // ROWS rows of the module's channels, row r, channel c at channels * r + c;
    // held by the player (ModPlayer::Cells). Patterns the module does not
    // name share one empty pattern.
    Event* Events = nullptr;

    // Decodes PatternBytes(channels) stored bytes into Events.
    void Load(const std::uint8_t* stored, int channels);

    // Index of the base period nearest to a stored 12-bit period (the one
    // with the lower index where two are as near); 0 for periods 0 to 28.
    static int FindNote(int period);
};
