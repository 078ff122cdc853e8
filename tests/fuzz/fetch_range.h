// The one property that keeps every fetch of a voice inside the module image,
// shared by the fuzzer and the tests.
#pragma once

#include <cstdint>

#include "paula/paula.h"
#include "player/image.h"

// Null when the voice can fetch only bytes of the image: it is idle, or its
// whole range from its data to its end position lies in the image and its
// position and loop stay within that range. Otherwise what is wrong.
inline const char* FetchRangeFault(const Paula::Voice& v, const std::uint8_t* image)
{
    if (!v.SampleData)
        return nullptr;
    // Compared as addresses: a pointer outside the image is never formed.
    const auto begin = reinterpret_cast<std::uintptr_t>(image);
    const auto data = reinterpret_cast<std::uintptr_t>(v.SampleData);
    if (v.SampleLen < 1 || data < begin || data - begin > static_cast<std::uintptr_t>(IMAGESIZE - v.SampleLen))
        return "the fetch range leaves the image";
    if (v.LoopLen < 0 || v.LoopLen > v.SampleLen)
        return "the loop is longer than the range";
    // A sample without a loop rests on its end once its bytes have played.
    if (v.SamplePos < 0 || v.SamplePos > v.SampleLen || (v.SamplePos == v.SampleLen && v.LoopLen != 0))
        return "the fetch position is outside the range";
    return nullptr;
}
