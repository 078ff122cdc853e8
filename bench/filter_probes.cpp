// Built with -mavx2, for x86-64 only.
#if defined(__x86_64__)

#include "bench/filter_probes.h"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "paula/filter.h"

namespace {

// Pairs per group, as in the kernel.
constexpr int GROUP = 11;
// Ring entries (two floats each) per 64-byte cache line, and the steps of
// every eight whose 32-byte load would cross a line in the first copy.
constexpr int PHASE = 8;
constexpr int FIRSTCOPYSTEPS = 5;
constexpr int LANES = 8;
// Entries the probes may read past the padded ring: a window rounded down to
// a line start reads up to a line further.
constexpr int SLACK = 2 * PHASE;
// Window starts in one group fall on up to this many phases of a line, and a
// pair started at its line start meets its taps shifted by its own phase, so
// a real kernel of that layout loads one tap vector per phase and step.
constexpr int PHASETAPSTREAMS = 4;

enum Kind { LINEINSIDE, WIDETAPS, PHASETAPS, NOLOADS };

struct Copies {
    alignas(64) float First[RINGLEN + RINGPAD + SLACK][2];
    // Second starts 32 bytes into a line of SecondStore.
    alignas(64) float SecondStore[2 * (RINGLEN + RINGPAD + SLACK) + LANES];
    float PairTaps[MAXPAIRSTEPS + PHASE][2];  // the chip's, then zeros
    alignas(32) float WideTaps[MAXPAIRSTEPS + PHASE + PHASETAPSTREAMS][LANES];  // each step's two taps over their halves
    int Steps = 0;
};
Copies copies;

const float* Second() { return copies.SecondStore + LANES; }

struct Pair {
    const char* Window;  // the first copy at the line start at or below the lower frame's window
    int Lower;           // index of the lower frame in the batch
    int Upper;           // index of the upper frame, or -1
};

// Step K of every eight. Each multiply and add is its own asm statement so
// that the compiler keeps the kernel's order, pair after pair within a step;
// left to itself it regroups them pair by pair across the eight steps, which
// is another kernel.
template <int G, int KIND, int K>
inline void Step(int u, const Pair* pairs, __m256* acc, std::ptrdiff_t first, std::ptrdiff_t second)
{
    const int t = PHASE * u + K;
    __m256 tap, taps[PHASETAPSTREAMS];
    if (KIND == PHASETAPS) {
        for (int m = 0; m < PHASETAPSTREAMS; m++)
            taps[m] = _mm256_load_ps(copies.WideTaps[t + m]);
    } else if (KIND == WIDETAPS || KIND == NOLOADS) {
        tap = _mm256_load_ps(copies.WideTaps[t]);
    } else {
        double both;
        std::memcpy(&both, copies.PairTaps[t], sizeof both);
        tap = _mm256_permutevar_ps(_mm256_castpd_ps(_mm256_set1_pd(both)), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    }
    const std::ptrdiff_t offset = K < FIRSTCOPYSTEPS ? first : second;
    for (int i = 0; i < G; i++) {
        __m256 product;
        if (KIND == PHASETAPS)
            tap = taps[i % PHASETAPSTREAMS];
        if (KIND == NOLOADS)
            asm volatile("vmulps %[tap], %[tap], %[p]\n\tvaddps %[p], %[a], %[a]"
                         : [a] "+x"(acc[i]), [p] "=&x"(product)
                         : [tap] "x"(tap));
        else
            asm volatile("vmulps %c[d](%[w],%[o]), %[tap], %[p]\n\tvaddps %[p], %[a], %[a]"
                         : [a] "+x"(acc[i]), [p] "=&x"(product)
                         : [w] "r"(pairs[i].Window), [o] "r"(offset), [tap] "x"(tap), [d] "i"(2 * sizeof(float) * K));
    }
}

template <int G, int KIND, std::size_t... K>
inline void Steps(int u, const Pair* pairs, __m256* acc, std::ptrdiff_t first, std::ptrdiff_t second, std::index_sequence<K...>)
{
    (Step<G, KIND, static_cast<int>(K)>(u, pairs, acc, first, second), ...);
}

template <int G, int KIND>
void Group(const Pair* pairs, float* sums)
{
    __m256 acc[G];
    for (__m256& a : acc)
        a = _mm256_setzero_ps();
    const std::ptrdiff_t toSecond = reinterpret_cast<const char*>(Second()) - reinterpret_cast<const char*>(copies.First);
    for (int u = 0; u < (copies.Steps + PHASE - 1) / PHASE; u++) {
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(sizeof copies.First[0]) * PHASE * u;
        Steps<G, KIND>(u, pairs, acc, first, first + toSecond, std::make_index_sequence<PHASE>());
    }
    for (int i = 0; i < G; i++) {
        _mm_storeu_ps(sums + 4 * pairs[i].Lower, _mm256_castps256_ps128(acc[i]));
        if (pairs[i].Upper >= 0)
            _mm_storeu_ps(sums + 4 * pairs[i].Upper, _mm256_extractf128_ps(acc[i], 1));
    }
}

using GroupFn = void (*)(const Pair*, float*);
template <int KIND, std::size_t... G>
constexpr std::array<GroupFn, GROUP + 1> GroupsOf(std::index_sequence<G...>)
{
    return {nullptr, Group<static_cast<int>(G) + 1, KIND>...};
}

template <int KIND>
void Probe(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    static constexpr std::array<GroupFn, GROUP + 1> GROUPS = GroupsOf<KIND>(std::make_index_sequence<GROUP>());
    // The kernel's pairs and groups.
    Pair pairs[MAXBATCH];
    int count = 0;
    for (int f = 0; f < frames; count++) {
        const bool paired = f + 1 < frames && ((starts[f + 1] - starts[f]) & RINGMASK) == tables.PairStep;
        pairs[count] = {reinterpret_cast<const char*>(copies.First[starts[f] & ~(PHASE - 1)]), f, paired ? f + 1 : -1};
        f += paired ? 2 : 1;
    }
    const int groups = (count + GROUP - 1) / GROUP;
    for (int g = 0, done = 0; g < groups; g++) {
        const int size = (count - done) / (groups - g);
        GROUPS[size](pairs + done, sums);
        done += size;
    }
}

}  // namespace

void PrepareFilterProbes(const FilterTables& tables)
{
    copies = {};
    copies.Steps = PairSteps(tables.PairStep);
    std::memcpy(copies.First, tables.Ring, sizeof(float) * 2 * (RINGLEN + RINGPAD));
    std::memcpy(copies.SecondStore + LANES, tables.Ring, sizeof(float) * 2 * (RINGLEN + RINGPAD));
    std::memcpy(copies.PairTaps, tables.PairTaps, sizeof(float) * 2 * copies.Steps);
    for (int t = 0; t < copies.Steps; t++)
        for (int lane = 0; lane < LANES; lane++)
            copies.WideTaps[t][lane] = copies.PairTaps[t][lane / 4];
}

void ProbeLineInside(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    Probe<LINEINSIDE>(tables, starts, frames, sums);
}

void ProbeLineInsideWideTaps(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    Probe<WIDETAPS>(tables, starts, frames, sums);
}

void ProbeLineInsidePhaseTaps(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    Probe<PHASETAPS>(tables, starts, frames, sums);
}

void ProbeNoLoads(const FilterTables& tables, const int* starts, int frames, float* sums)
{
    Probe<NOLOADS>(tables, starts, frames, sums);
}

#endif
