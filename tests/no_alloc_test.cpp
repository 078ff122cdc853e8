// Nothing is allocated while playing: every way into the heap is counted while
// the chip and the player render, with every kernel this CPU runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "paula/kernel.h"
#include "paula/paula.h"
#include "tests/player_rig.h"

namespace {

// Heap calls since counting began; counted only while Counting is set, so
// that the test framework's own allocations do not count.
long heapCalls = 0;
bool counting = false;

void Count()
{
    if (counting)
        heapCalls++;
}

}  // namespace

// The C library's allocator, reached past the program's own definitions.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

#if defined(__SANITIZE_ADDRESS__)
#define QUARNEL_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARNEL_COUNT_MALLOC 0
#endif
#endif
#ifndef QUARNEL_COUNT_MALLOC
#define QUARNEL_COUNT_MALLOC 1
#endif

#if QUARNEL_COUNT_MALLOC
// The sanitizers bring an allocator of their own; elsewhere the C functions
// are replaced too, so that a malloc hidden in a library call shows.
extern "C" {
void* malloc(std::size_t size) noexcept
{
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) noexcept
{
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    Count();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    Count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** p, std::size_t alignment, std::size_t size) noexcept
{
    *p = memalign(alignment, size);
    return *p ? 0 : ENOMEM;
}
void free(void* p) noexcept { __libc_free(p); }
}
#endif

void* operator new(std::size_t size)
{
    Count();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    Count();
    const std::size_t a = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a + (size ? 0 : a)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
// Out of line, so that the compiler does not pair each delete with a new and
// take free for a mismatch.
[[gnu::noinline]] static void Release(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace {

// Heap calls made by body.
template <class Body>
long HeapCallsOf(Body body)
{
    heapCalls = 0;
    counting = true;
    body();
    counting = false;
    return heapCalls;
}

std::vector<PaulaKernel> Kernels()
{
    std::vector<PaulaKernel> kernels;
    for (PaulaKernel k : PAULAKERNELS)
        if (PaulaKernelRuns(k))
            kernels.push_back(k);
    return kernels;
}

TEST(NoAlloc, CountingSeesAnAllocation)
{
    // Kept in a volatile, or the compiler may leave out a pair of new and delete.
    static void* volatile held;
    EXPECT_GE(HeapCallsOf([] { held = new int(1); }), 1);
    delete static_cast<int*>(held);
#if QUARNEL_COUNT_MALLOC
    EXPECT_GE(HeapCallsOf([] { held = std::malloc(16); }), 1);
    std::free(held);
#endif
}

TEST(NoAlloc, TheChipAllocatesNothingWhileRendering)
{
    std::int8_t bytes[256];
    for (int i = 0; i < 256; i++)
        bytes[i] = static_cast<std::int8_t>(i * 37);
    std::vector<float> out(2 * 5000);
    for (PaulaKernel kernel : Kernels()) {
        SCOPED_TRACE(PaulaKernelName(kernel));
        ASSERT_TRUE(SelectPaulaKernel(kernel));
        auto chip = std::make_unique<Paula>();
        for (int v = 0; v < 4; v++) {
            chip->Voices[v].Trigger(bytes, 256, 100, v * 10);
            chip->Voices[v].Period = 150 + 90 * v;
            chip->Voices[v].Volume = 20 + 14 * v;
        }
        const long calls = HeapCallsOf([&] {
            for (int n : {1, 40, 960, 5000, 3})
                chip->Render(out.data(), n);
        });
        EXPECT_EQ(calls, 0);
    }
    SelectPaulaKernel(BestPaulaKernel());
}

TEST(NoAlloc, ThePlayerAllocatesNothingWhilePlaying)
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(2000);
    song.Sample(1).LoopStart = 100;
    song.Sample(1).LoopLength = 400;
    song.Sample(2).Data = RampSample(500);
    for (int row = 0; row < 64; row += 2)
        for (int c = 0; c < 4; c++)
            song.Cell(0, row, c) = {1 + (row + c) % 2, 214 + 107 * c, (row % 8 == 0) ? 0xA : 0, 0x12};
    std::vector<float> out(2 * 32768);
    for (PaulaKernel kernel : Kernels()) {
        SCOPED_TRACE(PaulaKernelName(kernel));
        ASSERT_TRUE(SelectPaulaKernel(kernel));
        PlayerRig rig(song);
        const long calls = HeapCallsOf([&] {
            for (int pass = 0; pass < 3; pass++)
                rig.Player->Render(out.data(), 32768);
        });
        EXPECT_EQ(calls, 0);
    }
    SelectPaulaKernel(BestPaulaKernel());
}

}  // namespace
