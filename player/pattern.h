// A decoded pattern: 64 rows of 4 cells, with each stored period already
// matched to a note index.
#pragma once

#include <cstdint>

constexpr int ROWS = 64;
constexpr int CHANNELS = 4;
constexpr int PATTERNBYTES = ROWS * CHANNELS * 4;

struct ModPattern {
    struct Event {
        std::int32_t SampleNo;  // 0 .. 255 as stored; 0 = no sample
        std::int32_t Note;      // 1 .. 60 index into the base period table; 0 = no note
        std::int32_t Effect;    // 0 .. 15
        std::int32_t Param;     // 0 .. 255
    };

    Event Events[ROWS * CHANNELS];  // row r, channel c at 4 * r + c

    ModPattern();
    // Decodes PATTERNBYTES stored bytes.
    void Load(const std::uint8_t* stored);

    // Index of the base period nearest to a stored period; 0 for periods 0 to 28.
    static int FindNote(int period);
};
