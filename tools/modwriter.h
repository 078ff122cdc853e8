// Writes module files from a plain description, for the example tune and for
// the test fixtures: 31-sample modules of 1 to 32 channels under any tag
// (FLT8 with its split patterns, FA04 to FA08 with their four bytes after the
// tag, "MTN\0" and "IT10" in Ice Tracker's layout of tracks), samples packed
// as ADPCM, and 15-sample Soundtracker modules.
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
    int LoopStart = 0;              // in 16-bit words (stored as bytes with 15 slots, as Soundtrackers did)
    int LoopLength = 0;             // in words; 0 or 1 = no loop
    int LengthWords = -1;           // length field in words; -1 = from Data
    bool Adpcm = false;             // store Data packed as 4-bit ADPCM with AdpcmTable
    // The deltas the nibbles pick; each byte is stored as the nibble whose
    // delta brings the running sum nearest to it.
    std::array<std::int8_t, 16> AdpcmTable{0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
};

constexpr int MODWRITERCHANNELS = 32;  // the most channels a pattern holds
using ModWriterPattern = std::array<ModWriterCell, 64 * MODWRITERCHANNELS>;  // row r, channel c at 32 * r + c

struct ModWriterSong {
    std::string Title;                        // up to 20 characters
    ModWriterSample Samples[31];              // samples 1 .. 31; only 1 .. 15 with 15 slots
    int SampleSlots = 31;                     // 31, or 15 for the Soundtracker layout (no tag, patterns at 600)
    int Channels = 4;                         // cells per row, 1 .. 32; FLT8 needs 8, 15 slots 4
    int SongLength = 1;                       // stored byte
    int Restart = 127;                        // the byte after the song length, which players ignore
    std::array<std::uint8_t, 128> Orders{};   // pattern number per song position
    std::vector<ModWriterPattern> Patterns;   // every one is stored, in order, and at least those the orders name
    bool PadPatterns = true;                  // false: only Patterns are stored, whatever the orders name
    std::string Tag = "M.K.";                 // 4 bytes at offset 1080; "FLT8" stores each pattern as two halves
                                              // and writes the orders doubled, as Startrekker did

    // The cell at (pattern, row, channel); adds empty patterns up to that number.
    ModWriterCell& Cell(int pattern, int row, int channel);
    ModWriterSample& Sample(int number) { return Samples[number - 1]; }
};

// The module file's bytes: header, the stored patterns, then each sample's data.
std::vector<std::uint8_t> WriteMod(const ModWriterSong& song);

// What the ADPCM nibbles of a sample decode to: Data as the nearest running
// sums its table reaches, which is what the file then holds.
std::vector<std::int8_t> AdpcmRoundTrip(const ModWriterSample& sample);
