// Which implementation of its inner loops Paula::Render runs. All give the
// same floats; they differ only in speed and in the instructions they need.
#pragma once

enum class PaulaKernel {
    Plain,     // Paula::RenderPlain: one frame at a time, tick-by-tick voices
    Portable,  // batched frames and run-by-run voices, plain C++
    Sse2,      // the same with four-lane vectors
    Avx2,      // the same with eight-lane vectors
    Avx512,    // the filter and the fill of all voices at once with sixteen-lane vectors, the other fills of Avx2
};
// Every kernel, slowest first.
constexpr PaulaKernel PAULAKERNELS[] = {PaulaKernel::Plain, PaulaKernel::Portable, PaulaKernel::Sse2, PaulaKernel::Avx2,
                                        PaulaKernel::Avx512};

// The fastest kernel this CPU can run: what Render uses unless told otherwise.
PaulaKernel BestPaulaKernel();
bool PaulaKernelRuns(PaulaKernel kernel);
// Makes every later Paula::Render use kernel; for tests and benchmarks. A
// kernel this CPU cannot run is refused (false) and nothing changes.
bool SelectPaulaKernel(PaulaKernel kernel);
PaulaKernel ActivePaulaKernel();
const char* PaulaKernelName(PaulaKernel kernel);
