/*
 * Copies a module into fresh anonymous pages that live as long as the object.
 */
#include "player/moduleimage.h"

#include <sys/mman.h>

#include <cstring>

ModuleImage::ModuleImage(const void* data, std::size_t size)
{
    void* map = mmap(nullptr, IMAGESIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return;
    Bytes = static_cast<std::uint8_t*>(map);
    Stored = size < static_cast<std::size_t>(IMAGESIZE) ? size : static_cast<std::size_t>(IMAGESIZE);
    const std::uint8_t* from = static_cast<const std::uint8_t*>(data);
    std::size_t copied = Stored;
    // Ten bytes ending in four zeros leave Stored at 10 but copied at 6.
    while (copied > 0 && from[copied - 1] == 0)
        copied--;
    if (copied > 0)
        std::memcpy(Bytes, from, copied);
}

ModuleImage::~ModuleImage()
{
    // Bytes stays null after a failed mmap, leaving nothing to unmap.
    if (Bytes)
        munmap(Bytes, IMAGESIZE);
}
