// Unpacking the wrappers that module collections keep their files in: gzip
// (through zlib), xz (liblzma), bzip2 (libbz2) and PowerPacker 2.0 data files
// ("PP20"), and the 4-bit ADPCM of packed samples. Each takes bytes in and
// writes at most a given count of bytes out, whatever the input holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/format.h"

struct UnpackResult {
    bool Ok = false;         // false: the packed data is damaged or ends early
    bool Cut = false;        // it holds more than the capacity, which is filled with its start
    bool EndsEarly = false;  // not Ok because the bytes end before the packed stream does
    std::size_t Size = 0;    // bytes at the start of out written (when not Ok: at most written)
};

// Unpacks size bytes packed as packing into out, which holds capacity
// bytes; nothing past out[capacity - 1] is written, and nothing more than
// capacity is unpacked but the one byte that tells a cut.
UnpackResult UnpackInto(Packing packing, const std::uint8_t* bytes, std::size_t size, std::uint8_t* out,
                        std::size_t capacity);

struct Unpacked {
    bool Ok = false;    // false: the packed data is damaged or ends early
    bool Cut = false;   // it holds more than the limit; Bytes has the first limit bytes
    std::vector<std::uint8_t> Bytes;
};

// The same into a vector of at most limit bytes, empty when not Ok.
Unpacked Unpack(Packing packing, const std::uint8_t* bytes, std::size_t size, std::size_t limit);

// PowerPacker's layout: "PP20", four offset widths, the bit stream, and a
// last longword of the unpacked length (24 bits) and the bits to skip.
constexpr std::size_t PPMAGICBYTES = 4;
constexpr std::size_t PPWIDTHS = 4;
constexpr std::size_t PPTRAILERBYTES = 4;

// A packed sample's data: the text "ADPCM", a table of 16 signed deltas, and
// one nibble per sample byte, the low nibble first.
constexpr char ADPCMMARK[] = "ADPCM";
constexpr std::size_t ADPCMMARKBYTES = 5;
constexpr std::size_t ADPCMTABLEBYTES = 16;
// The bytes a packed sample of count bytes takes in the file.
constexpr std::size_t AdpcmStoredBytes(std::size_t count) { return ADPCMMARKBYTES + ADPCMTABLEBYTES + (count + 1) / 2; }

// Decodes the table and nibbles that follow the mark (size bytes at packed)
// into at most count sample bytes at out: each nibble picks a delta, and each
// byte is the running sum of the deltas from 0. Returns the bytes written,
// fewer than count where the nibbles run out.
std::size_t DecodeAdpcm(const std::uint8_t* packed, std::size_t size, std::int8_t* out, std::size_t count);
