// The module image a fuzzer prepares each input in, as the programs prepare
// a file, shared by the fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/format.h"
#include "player/image.h"
#include "player/modplayer.h"
#include "player/pattern.h"
#include "util/helpers.h"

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
        const PreparedModule module = PrepareModule(Bytes, n);
        Dirty = module.Extent;
        return module;
    }

    // Whether the player decodes at most budget patterns' worth of four-
    // channel cells from the prepared image: the decoding of every cell of
    // every named pattern is what an open costs most. Pattern data lies far
    // inside the image whatever the header says (128 patterns of 32
    // channels fill 1 MiB of its 4), so a bound on it hides no edge.
    bool Decodes(int budget) const
    {
        int highest = 0;
        for (int i = 0; i < ORDERSLOTS; i++)
            highest = sMax(highest, sMin<int>(Bytes[ORDERSOFFSET + i], ORDERSLOTS - 1));
        return (highest + 1) * ImageChannels(Bytes) <= budget * CHANNELS;
    }
};
