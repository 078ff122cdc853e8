// A module image of its own: IMAGESIZE bytes with the file at the start and
// zeros after it, as the loader and the voices expect, in anonymous memory.
// The zeros are the kernel's untouched pages: reading them costs no memory,
// so a module uses about as much as its file, not 4 MiB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/image.h"

struct ModuleImage {
    std::uint8_t* Bytes = nullptr;   // IMAGESIZE bytes; null when the memory could not be had
    std::size_t Stored = 0;          // bytes copied in: the file's, at most IMAGESIZE

    // Copies the first min(size, IMAGESIZE) bytes of data; trailing zeros
    // are left to the fresh pages.
    ModuleImage(const void* data, std::size_t size);
    ~ModuleImage();
    ModuleImage(const ModuleImage&) = delete;
    ModuleImage& operator=(const ModuleImage&) = delete;
};
