#include "paula/kernel.h"

#include "paula/kernels.h"

#include <atomic>

#if defined(__x86_64__)
#define QUARNEL_X86 1
#else
#define QUARNEL_X86 0
#endif

namespace {

PaulaKernel Detect()
{
#if QUARNEL_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return PaulaKernel::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return PaulaKernel::Avx2;
    return PaulaKernel::Sse2;
#else
    return PaulaKernel::Portable;
#endif
}

// Chosen while the program starts, so that the first Render neither asks the
// CPU nor waits on the guard of a first-use initialisation.
const PaulaKernel BEST = Detect();
// What Render runs; changed only by SelectPaulaKernel. Atomic, so that chips
// rendering on other threads read it safely; a relaxed load is a plain load.
std::atomic<PaulaKernel> active{BEST};

}  // namespace

PaulaKernel BestPaulaKernel() { return BEST; }

bool PaulaKernelRuns(PaulaKernel kernel)
{
    switch (kernel) {
    case PaulaKernel::Plain:
    case PaulaKernel::Portable:
        return true;
    case PaulaKernel::Sse2:
        return QUARNEL_X86;
    case PaulaKernel::Avx2:
        return BestPaulaKernel() == PaulaKernel::Avx2 || BestPaulaKernel() == PaulaKernel::Avx512;
    case PaulaKernel::Avx512:
        return BestPaulaKernel() == PaulaKernel::Avx512;
    }
    return false;
}

bool SelectPaulaKernel(PaulaKernel kernel)
{
    if (!PaulaKernelRuns(kernel))
        return false;
    active.store(kernel, std::memory_order_relaxed);
    return true;
}

PaulaKernel ActivePaulaKernel() { return active.load(std::memory_order_relaxed); }

const char* PaulaKernelName(PaulaKernel kernel)
{
    switch (kernel) {
    case PaulaKernel::Plain:
        return "plain";
    case PaulaKernel::Portable:
        return "portable";
    case PaulaKernel::Sse2:
        return "sse2";
    case PaulaKernel::Avx2:
        return "avx2";
    case PaulaKernel::Avx512:
        return "avx512";
    }
    return "?";
}

KernelLoops LoopsOf(PaulaKernel kernel)
{
    switch (kernel) {
#if QUARNEL_X86
    case PaulaKernel::Avx512:
        return {FilterSumsAvx512, PairFillAvx2, VoiceAddAvx2, SideWeaveAvx2, RunFillAvx512};
    case PaulaKernel::Avx2:
        return {FilterSumsAvx2, PairFillAvx2, VoiceAddAvx2, SideWeaveAvx2, RunFillAvx2};
    case PaulaKernel::Sse2:
        return {FilterSumsSse2, PairFillSse2, VoiceAddSse2, SideWeaveSse2, nullptr};
#endif
    default:
        return {FilterSumsPortable, PairFillPortable, VoiceAddPortable, SideWeavePortable, nullptr};
    }
}
