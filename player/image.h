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
constexpr int TAGOFFSET = 1080;       // "M.K." and the like: read by recognition alone
constexpr int TAGBYTES = 4;
constexpr int PATTERNOFFSET = 1084;   // patterns of 1024 bytes, then the sample data
constexpr int ORDERENTRIES = 128;     // order entries at ORDERSOFFSET
// Where the fields of a sample header lie, from its start.
constexpr int LENGTHFIELD = 22;
constexpr int FINETUNEFIELD = 24;
constexpr int VOLUMEFIELD = 25;
// What a plausible header holds: finetunes in their nibble, volumes up to 64.
constexpr int MAXFINETUNEBYTE = 15;
constexpr int MAXVOLUMEBYTE = 64;

// The older layout of Soundtrackers: 15 sample headers, the song length, a
// byte that players ignore, the orders, and the patterns from offset 600.
constexpr int OLDSAMPLES = 15;
constexpr int NEWSAMPLES = 31;
constexpr int OLDSONGLENGTHOFFSET = HEADEROFFSET + OLDSAMPLES * HEADERBYTES;  // 470
constexpr int OLDORDERSOFFSET = OLDSONGLENGTHOFFSET + 2;                      // 472
constexpr int OLDPATTERNOFFSET = OLDORDERSOFFSET + ORDERENTRIES;              // 600
// A Soundtracker sample holds at most 64 KiB: 32768 words.
constexpr int OLDMAXWORDS = 32768;
// A sample header's loop start, in bytes in the older layout, in words in the newer.
constexpr int LOOPSTARTFIELD = 26;

// Digital Tracker keeps four bytes of its own between the tag and the patterns.
constexpr int DIGITALTRACKERBYTES = 4;
// Ice Tracker: the song length and the count of stored tracks, then 128
// positions of four track numbers, its mark, and tracks of 64 rows of one
// channel's cells.
constexpr int ICETRACKCOUNTOFFSET = SONGLENGTHOFFSET + 1;                 // 951
constexpr int ICEPOSITIONSOFFSET = ORDERSOFFSET;                           // 952
constexpr int ICEPOSITIONBYTES = 4;                                        // a track number per channel
constexpr int ICEMARKOFFSET = ICEPOSITIONSOFFSET + ORDERENTRIES * ICEPOSITIONBYTES;  // 1464
constexpr int ICETRACKSOFFSET = ICEMARKOFFSET + TAGBYTES;                  // 1468
constexpr int TRACKBYTES = 64 * 4;                                         // 64 rows of one 4-byte cell

// The patterns an order list names: one more than the largest of its first
// count entries (all of them unless told), also those past the song length,
// entries beyond the last pattern number counted as the last one. The one count of patterns,
// for recognition and the loader alike.
inline int PatternsNamed(const std::uint8_t* orders, int count = ORDERENTRIES)
{
    int highest = 0;
    for (int i = 0; i < count; i++) {
        const int order = orders[i] < ORDERENTRIES ? orders[i] : ORDERENTRIES - 1;
        highest = order > highest ? order : highest;
    }
    return highest + 1;
}
