// The module image a fuzzer prepares each input in, as the programs prepare
// a file, shared by the fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/depack.h"
#include "player/format.h"
#include "player/image.h"
#include "player/modplayer.h"
#include "player/pattern.h"
#include "util/helpers.h"

// The fuzzers tell a song's timing from a second of it at most, half a
// second making a long song: the library's decision, at a scale that costs
// a few hundred ticks per input instead of two playthroughs to the cap.
constexpr TimingLimits FUZZTIMING = {OUTRATE, OUTRATE / 2};

// PowerPacker unpacks from the end, so a file costs the length its trailer
// declares, up to 16 MiB, whatever is kept of it: the fuzzers pass over
// files declaring more than they need to meet every path. 0 for bytes too
// short to have a trailer.
inline std::size_t PowerPackerLength(const std::uint8_t* data, std::size_t size)
{
    if (size < PPMAGICBYTES + PPWIDTHS + PPTRAILERBYTES)
        return 0;
    const std::uint8_t* trailer = data + size - PPTRAILERBYTES;
    return std::size_t{trailer[0]} << 16 | std::size_t{trailer[1]} << 8 | trailer[2];
}

// Whether the replayer's fuzzers pass over the bytes as a PowerPacker file
// (its signature first) declaring more than 64 KiB: unpacking, bit by bit
// under the sanitizers, cost a third of the module fuzzer's time on a grown
// corpus (a 256 KiB file about 13 ms), and an unpacked module holds nothing
// for the player that a plain input of that size lacks. The unpacker's own
// edges, its window above 64 KiB among them, are the PowerPacker fuzzer's;
// what a small packed file holds is recognised as a large one's is.
inline bool LongPowerPacker(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t MOST = 64 * 1024;
    return size >= PPMAGICBYTES && std::memcmp(data, "PP20", PPMAGICBYTES) == 0 && PowerPackerLength(data, size) > MOST;
}

// One image for all inputs, allocated once, so that the sanitizers see the
// edges of the 4 MiB exactly. Only what an input wrote is cleared again: the
// loader writes nothing beyond the sample headers, and preparing tells how
// far it wrote.
struct FuzzImage {
    std::uint8_t* Bytes = new std::uint8_t[IMAGESIZE]();
    std::size_t Dirty = 0;   // bytes from the start that the last input may have written

    // The first IMAGESIZE bytes of data, recognised, unpacked and rewritten.
    PreparedModule Load(const std::uint8_t* data, std::size_t size)
    {
        std::memset(Bytes, 0, Dirty);
        const std::size_t n = sMin(size, static_cast<std::size_t>(IMAGESIZE));
        if (n != 0)
            std::memcpy(Bytes, data, n);
        const PreparedModule module = PrepareModule(Bytes, n, FUZZTIMING);
        Dirty = module.Extent;
        return module;
    }

    // Whether the player decodes at most budget patterns' worth of four-
    // channel cells from the prepared image: the decoding of every cell of
    // every named pattern is what an open costs most. Pattern data lies far
    // inside the image whatever the header says (128 patterns of 32
    // channels fill 1 MiB of its 4), so a bound on it hides no edge.
    // channels are those recognition found.
    bool Decodes(int budget, int channels) const
    {
        return PatternsNamed(Bytes + ORDERSOFFSET) * channels <= budget * CHANNELS;
    }
};
