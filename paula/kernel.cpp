#include "paula/kernel.h"

#include "paula/kernels.h"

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
    if (__builtin_cpu_supports("avx2"))
        return PaulaKernel::Avx2;
    return PaulaKernel::Sse2;
#else
    return PaulaKernel::Portable;
#endif
}

// What Render runs; changed only by SelectPaulaKernel.
PaulaKernel& Active()
{
    static PaulaKernel active = BestPaulaKernel();
    return active;
}

}  // namespace

PaulaKernel BestPaulaKernel()
{
    static const PaulaKernel best = Detect();
    return best;
}

bool PaulaKernelRuns(PaulaKernel kernel)
{
    switch (kernel) {
    case PaulaKernel::Plain:
    case PaulaKernel::Portable:
        return true;
    case PaulaKernel::Sse2:
        return QUARNEL_X86;
    case PaulaKernel::Avx2:
        return BestPaulaKernel() == PaulaKernel::Avx2;
    }
    return false;
}

bool SelectPaulaKernel(PaulaKernel kernel)
{
    if (!PaulaKernelRuns(kernel))
        return false;
    Active() = kernel;
    return true;
}

PaulaKernel ActivePaulaKernel() { return Active(); }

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
    }
    return "?";
}

KernelLoops LoopsOf(PaulaKernel kernel)
{
    switch (kernel) {
#if QUARNEL_X86
    case PaulaKernel::Avx2:
        return {FilterSumsAvx2, RingFillAvx2};
    case PaulaKernel::Sse2:
        return {FilterSumsSse2, RingFillSse2};
#endif
    default:
        return {FilterSumsPortable, RingFillPortable};
    }
}
