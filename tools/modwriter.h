// Writes 31-sample four-channel module files from a plain description, for the
// example tune and for the test fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ModWriterCell {
    int Sample = 0;   // 0 .. 255 (0 = none); stored in two nibbles
    int Period = 0;   // 0 .. 4095 (0 = no note), e.g. 428 for C-3
    int Effect = 0;   // 0 .. 15
    int Param = 0;    // 0 .. 255
};

struct ModWriterSample {
    std::string Name;               // up to 22 characters
    std::vector<std::int8_t> Data;  // signed 8-bit sample bytes; padded to an even count
    int Finetune = 0;               // -8 .. 7, stored as a nibble
    int Volume = 64;                // stored byte, 0 .. 255
    int LoopStart = 0;              // in 16-bit words
    int LoopLength = 0;             // in words; 0 or 1 = no loop
    int LengthWords = -1;           // length field in words; -1 = from Data
};

using ModWriterPattern = std::array<ModWriterCell, 64 * 4>;  // row r, channel c at 4 * r + c

struct ModWriterSong {
    std::string Title;                        // up to 20 characters
    ModWriterSample Samples[31];              // samples 1 .. 31
    int SongLength = 1;                       // stored byte
    std::array<std::uint8_t, 128> Orders{};   // pattern number per song position
    std::vector<ModWriterPattern> Patterns;   // every one is stored, in order, and at least those the orders name
    std::string Tag = "M.K.";                 // 4 bytes at offset 1080

    // The cell at (pattern, row, channel); adds empty patterns up to that number.
    ModWriterCell& Cell(int pattern, int row, int channel);
    ModWriterSample& Sample(int number) { return Samples[number - 1]; }
};

// The module file's bytes: header, the stored patterns, then each sample's data.
std::vector<std::uint8_t> WriteMod(const ModWriterSong& song);
