// The one property that keeps every fetch of a voice inside the module image,
// shared by the fuzzer and the tests.
#pragma once

#include <cstdint>

#include "paula/paula.h"
#include "player/image.h"

// Whether len bytes from data, len >= 1, lie in the image. Compared as
// addresses: a pointer outside the image is never formed.
inline bool InImage(const std::int8_t* data, int len, const std::uint8_t* image)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(image);
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    return len >= 1 && len <= IMAGESIZE && at >= begin && at - begin <= static_cast<std::uintptr_t>(IMAGESIZE - len);
}

// Null when the voice can fetch only bytes of the image: it is idle, or the
// block it plays and the one it has queued lie in the image and its position
// stays within the block. Otherwise what is wrong.
inline const char* FetchRangeFault(const Paula::Voice& v, const std::uint8_t* image)
{
    if (!v.SampleData)
        return nullptr;
    // A block of no bytes only waits for the queued one; it is never read.
    if (v.SampleLen != 0 && !InImage(v.SampleData, v.SampleLen, image))
        return "the fetch range leaves the image";
    if (v.QueueLen != 0 && !InImage(v.QueueData, v.QueueLen, image))
        return "the queued block leaves the image";
    // A block rests on its end once its bytes have played, until the next fetch.
    if (v.SamplePos < 0 || v.SamplePos > v.SampleLen)
        return "the fetch position is outside the range";
    return nullptr;
}
