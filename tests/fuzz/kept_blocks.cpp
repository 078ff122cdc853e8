// The heap of the replayer fuzzers: large blocks (the chip, the decoded
// patterns, libFuzzer's copy of a long input) are kept when freed and given
// out again from the next input on, instead of fresh mappings that fault
// every page in on every input (the sanitizer maps each block past 128 KiB
// anew: a sixth of the API fuzzer's time went to page faults). A kept block
// is poisoned while it is free and past the size asked for, so reads and
// writes outside what the program holds are still reported; it is reused
// only by a later input, so a use after free within an input still meets
// poisoned memory. Smaller blocks go to the sanitizer's malloc unchanged.
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "tests/fuzz/kept_blocks.h"

namespace {

constexpr std::size_t LARGE = 64 * 1024;   // smaller blocks come from the sanitizer's size classes
constexpr std::size_t GRAIN = 64 * 1024;   // kept blocks are rounded up to this, so that near sizes share them
constexpr int SLOTS = 64;

struct Block {
    unsigned char* Bytes;
    std::size_t Capacity;
    std::size_t Align;
    std::uint64_t FreedIn;   // the input that freed it
    bool Live;
};

std::mutex Lock;
Block Blocks[SLOTS];
std::uint64_t Input = 1;
bool Running = false;   // inside an input: libFuzzer's own blocks (its corpus) stay plain

void Hold(unsigned char* p, std::size_t size, std::size_t capacity)
{
    ASAN_POISON_MEMORY_REGION(p, capacity);
    ASAN_UNPOISON_MEMORY_REGION(p, size);
}

void* Plain(std::size_t size, std::size_t align)
{
    void* p = nullptr;
    if (align <= alignof(std::max_align_t))
        p = std::malloc(size != 0 ? size : 1);
    else if (posix_memalign(&p, align, size != 0 ? size : 1) != 0)
        p = nullptr;
    return p;
}

void* Allocate(std::size_t size, std::size_t align)
{
    if (size < LARGE)
        return Plain(size, align);
    const std::size_t capacity = (size + GRAIN - 1) / GRAIN * GRAIN;
    std::lock_guard<std::mutex> hold(Lock);
    if (!Running)
        return Plain(size, align);
    Block* spare = nullptr;
    for (Block& b : Blocks) {
        if (b.Bytes && !b.Live && b.Capacity == capacity && b.Align == align && b.FreedIn < Input) {
            b.Live = true;
            Hold(b.Bytes, size, capacity);
            return b.Bytes;
        }
        // The block left longest, or an empty slot, makes room.
        if (!b.Live && (!spare || b.FreedIn < spare->FreedIn))
            spare = &b;
    }
    if (!spare)
        return Plain(size, align);   // every slot held: a block like any other
    auto* p = static_cast<unsigned char*>(Plain(capacity, align));
    if (!p)
        return nullptr;
    std::free(spare->Bytes);
    *spare = {p, capacity, align, 0, true};
    Hold(p, size, capacity);
    return p;
}

void Release(void* p)
{
    if (!p)
        return;
    // The sanitizer knows every block's size: small ones were never kept.
    if (__sanitizer_get_allocated_size(p) >= LARGE) {
        std::lock_guard<std::mutex> hold(Lock);
        for (Block& b : Blocks) {
            if (b.Bytes != p)
                continue;
            if (!b.Live) {
                std::fprintf(stderr, "kept block %p freed twice\n", p);
                std::abort();
            }
            b.Live = false;
            b.FreedIn = Input;
            ASAN_POISON_MEMORY_REGION(b.Bytes, b.Capacity);
            return;
        }
    }
    std::free(p);
}

void* Throwing(std::size_t size, std::size_t align)
{
    void* p = Allocate(size, align);
    if (!p)
        throw std::bad_alloc();
    return p;
}

constexpr std::size_t PLAIN = alignof(std::max_align_t);

}  // namespace

KeptBlocksInput::KeptBlocksInput()
{
    std::lock_guard<std::mutex> hold(Lock);
    Input++;
    Running = true;
}

KeptBlocksInput::~KeptBlocksInput()
{
    std::lock_guard<std::mutex> hold(Lock);
    Running = false;
}

void* operator new(std::size_t n) { return Throwing(n, PLAIN); }
void* operator new[](std::size_t n) { return Throwing(n, PLAIN); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, PLAIN); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, PLAIN); }
void* operator new(std::size_t n, std::align_val_t a) { return Throwing(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Throwing(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
