// Packs files as the wrappers of module collections do, for the fixtures of
// the unpacking: gzip (through zlib), xz (liblzma), bzip2 (libbz2), and a
// small PowerPacker 2.0 cruncher.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// A gzip file holding data.
std::vector<std::uint8_t> GzipBytes(const std::vector<std::uint8_t>& data);
// An xz file holding data.
std::vector<std::uint8_t> XzBytes(const std::vector<std::uint8_t>& data);
// A bzip2 file holding data.
std::vector<std::uint8_t> Bzip2Bytes(const std::vector<std::uint8_t>& data);

// A "PP20" file holding data, crunched greedily with the given offset widths
// (PowerPacker's efficiency table; 9, 10, 12, 13 is its best setting).
std::vector<std::uint8_t> CrunchPowerPacker(const std::vector<std::uint8_t>& data,
                                            std::array<std::uint8_t, 4> widths = {9, 10, 12, 13});
