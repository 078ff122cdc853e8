// Unpacking the wrappers that module collections keep their files in:
// gzip (through zlib) and PowerPacker 2.0 data files ("PP20").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/format.h"

struct Unpacked {
    bool Ok = false;    // false: the packed data is damaged or ends early
    bool Cut = false;   // it holds more than the limit; out has the first limit bytes
    std::vector<std::uint8_t> Bytes;
};

// Unpacks size bytes packed as packing, keeping at most limit bytes of what
// they hold.
Unpacked Unpack(Packing packing, const std::uint8_t* bytes, std::size_t size, std::size_t limit);

// PowerPacker's layout: "PP20", four offset widths, the bit stream, and a
// last longword of the unpacked length (24 bits) and the bits to skip.
constexpr std::size_t PPMAGICBYTES = 4;
constexpr std::size_t PPWIDTHS = 4;
constexpr std::size_t PPTRAILERBYTES = 4;
