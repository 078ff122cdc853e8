// The fill of every voice that sounds at once (RunFill), for the vectors of
// one instruction set. Only the files built for that set include it, each
// with its own Wide type in an unnamed namespace, so every function made from
// these templates is that file's own: none is shared with code built for
// another set.
//
// Wide gives: Floats and LANES; Broadcast, Zero, Add and Mul of Floats;
// MakeGate(run, gate), writing the run's gate at each phase from its first
// tick's as all ones or zeros (64 entries, aligned for a load of LANES);
// Gate(gate, ticks), ticks where the gate entries are ones and +0.0 where
// they are zeros; Later(ticks, next, from), lanes from .. LANES - 1 of ticks
// taken from next; Store(entry, side0, side1, count), both sides woven into
// the entries of ticks 0 .. LANES - 1, or into the first count of them only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "paula/kernels.h"

namespace fillruns {

// A voice's gated level for ticks k .. k + LANES - 1 from the byte it holds
// (level) until end; a hold that ends before stop hands its later lanes to
// the next byte, the next of the levels.
template <class Wide>
typename Wide::Floats Gated(typename Wide::Floats& level, int& end, const float*& next, int period,
                            const std::int32_t* gate, int k, int stop)
{
    typename Wide::Floats ticks = level;
    while (__builtin_expect(end < stop, 0)) {
        level = Wide::Broadcast(*next++);
        ticks = Wide::Later(ticks, level, end - k);
        end += period;
    }
    return Wide::Gate(gate + (k & (GATECYCLE - 1)), ticks);
}

// Side 0 of N0 voices and side 1 of N1, all held in registers across the
// refill; each voice's gate comes from a table of its 64 phases, read at the
// same offset for every voice.
template <class Wide, int N0, int N1, std::size_t... V>
void Fill(float* entry, int count, const VoiceRun* runs, float scale, std::index_sequence<V...>)
{
    using Floats = typename Wide::Floats;
    constexpr int LANES = Wide::LANES;
    constexpr int SLOTS = N0 + N1 > 0 ? N0 + N1 : 1;
    [[maybe_unused]] alignas(64) std::int32_t gates[SLOTS][GATECYCLE];
    (Wide::MakeGate(runs[V], gates[V]), ...);
    [[maybe_unused]] Floats level[SLOTS] = {Wide::Broadcast(runs[V].Levels[0])...};
    [[maybe_unused]] int end[SLOTS] = {runs[V].FirstEnd...};
    [[maybe_unused]] const float* next[SLOTS] = {(runs[V].Levels + 1)...};
    [[maybe_unused]] const int period[SLOTS] = {runs[V].Period...};
    const Floats factor = Wide::Broadcast(scale);
    for (int k = 0; k < count; k += LANES) {
        [[maybe_unused]] const int stop = count - k < LANES ? count : k + LANES;
        // The first voice of a side is what adding it into +0.0 gives.
        Floats sums[2] = {Wide::Zero(), Wide::Zero()};
        [[maybe_unused]] const auto add = [&](int v, Floats gated) {
            const int side = v < N0 ? 0 : 1;
            sums[side] = v == 0 || v == N0 ? gated : Wide::Add(sums[side], gated);
        };
        (add(static_cast<int>(V), Gated<Wide>(level[V], end[V], next[V], period[V], gates[V], k, stop)), ...);
        Wide::Store(entry + 2 * k, Wide::Mul(sums[0], factor), Wide::Mul(sums[1], factor), count - k);
    }
}

template <class Wide, int N0, int N1>
void Fill(float* entry, int count, const VoiceRun* runs, float scale)
{
    Fill<Wide, N0, N1>(entry, count, runs, scale, std::make_index_sequence<N0 + N1>());
}

using Sides = void (*)(float* entry, int count, const VoiceRun* runs, float scale);
template <class Wide, int N0>
constexpr Sides FILLS[MAXSIDEVOICES + 1] = {Fill<Wide, N0, 0>, Fill<Wide, N0, 1>, Fill<Wide, N0, 2>,
                                            Fill<Wide, N0, 3>, Fill<Wide, N0, 4>};
// By the voices of side 0, then of side 1.
template <class Wide>
constexpr const Sides* FILLSOF[MAXSIDEVOICES + 1] = {FILLS<Wide, 0>, FILLS<Wide, 1>, FILLS<Wide, 2>, FILLS<Wide, 3>,
                                                     FILLS<Wide, 4>};

// A RunFill of Wide's vectors.
template <class Wide>
void RunFill(float* entry, int count, const VoiceRun* runs, int side0, int side1, float scale)
{
    FILLSOF<Wide>[side0][side1](entry, count, runs, scale);
}

}  // namespace fillruns
