// The module image: the file's bytes in a fixed 4 MiB buffer, and the only way
// the loader reads it.
#pragma once

#include <cstdint>

// Bytes in the image; a module file's bytes start at offset 0, the rest is zero.
constexpr int IMAGESIZE = 4 * 1024 * 1024;

// Bounds-checked access to the image: an offset outside it never becomes a
// pointer.
struct ImageReader {
    std::uint8_t* Bytes;   // first byte of an IMAGESIZE-byte image

    static bool Holds(std::int64_t offset, std::int64_t length)
    {
        return offset >= 0 && length >= 0 && offset <= IMAGESIZE && length <= IMAGESIZE - offset;
    }
    std::uint8_t U8(int offset) const { return Holds(offset, 1) ? Bytes[offset] : 0; }
    // A pointer to length bytes at offset, or null when they do not all lie in the image.
    std::uint8_t* At(std::int64_t offset, std::int64_t length) const
    {
        return Holds(offset, length) ? Bytes + offset : nullptr;
    }
};

// Where a 31-sample module keeps its parts, in bytes from the start of the file.
constexpr int TITLEBYTES = 20;
constexpr int HEADEROFFSET = 20;      // sample i's 30-byte header at HEADEROFFSET + 30 * (i - 1)
constexpr int HEADERBYTES = 30;
constexpr int SONGLENGTHOFFSET = 950;
constexpr int ORDERSOFFSET = 952;
constexpr int TAGOFFSET = 1080;       // "M.K." and the like; not read
constexpr int PATTERNOFFSET = 1084;   // patterns of 1024 bytes, then the sample data
