// A 30-byte sample header, read in place in the module image.
#pragma once

#include <cstdint>

#include "util/helpers.h"

// Finetune takes sixteen values, -8 .. 7, an eighth of a semitone apart; the
// period table has as many rows, a sixteenth of a semitone apart.
constexpr int FINETUNES = 16;
// Lengths and loops are stored in 16-bit words.
constexpr int BYTESPERWORD = 2;

// Laid over the header's bytes; Prepare turns the big-endian fields into native
// order once, when the module is loaded.
#pragma pack(push, 1)
struct ModSample {
    char Name[22];              // sample name; shown, never played
    std::uint16_t Length;       // sample length in 16-bit words
    std::int8_t Finetune;       // stored: low nibble, 4-bit two's complement; prepared: -8 .. 7
    std::uint8_t Volume;        // 0 .. 64 as intended, up to 255 as stored
    std::uint16_t LoopStart;    // loop start in words
    std::uint16_t LoopLength;   // loop length in words; 0 or 1 = no loop

    void Prepare()
    {
        sSwapEndian(Length);
        sSwapEndian(LoopStart);
        sSwapEndian(LoopLength);
        int fine = static_cast<std::uint8_t>(Finetune) & (FINETUNES - 1);
        if (fine > 7)
            fine -= FINETUNES;
        Finetune = static_cast<std::int8_t>(fine);
    }
};
#pragma pack(pop)
static_assert(sizeof(ModSample) == 30, "a sample header is 30 bytes");
