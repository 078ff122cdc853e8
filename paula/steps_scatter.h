// The loop that adds a refill's tracks into the frames ahead, for one or
// two frames of a side at once. Each frame's pair of sums meets the same
// products in the same order whatever the width: a vector's frames that lie
// outside an edge's reach read the tables' zeros at offset STEPWINDOW and add
// a zero, which changes no sum. Included by one file per width, each
// compiled for its own instructions, so everything here has internal
// linkage.
#pragma once

#include <cstdint>
#include <cstring>

#include "paula/steps.h"

namespace {

constexpr std::uint32_t PHASEMASK = GATECYCLE - 1;

inline StepPair LoadStepPair(const double* p)
{
    StepPair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A frame's pair of weights for an edge at offset at - start + 1 in its
// window: past the reach, from STEPWINDOW on, zeros.
inline const double* EdgeWeights(const double* gate, std::uint32_t at, std::uint32_t start)
{
    const std::uint32_t k = at - start;
    return gate + (k < STEPWINDOW ? k : STEPWINDOW);
}

// What an edge adds to frames from .. to - 1 of a side, L of them at a
// time: the change times the frames' pairs of weights for the edge at
// offset at + 1 in its window. from is a multiple of L; the frames past to
// in the last vector lie outside the edge's reach.
template <int L>
struct EdgeLanes;
template <>
struct EdgeLanes<1> {
    template <bool OPEN>
    static void Add(const double* gate, const std::uint32_t* starts, StepPair* sums, int from, int to, std::uint32_t at,
                    double change, const StepEdge& edge)
    {
        const StepPair by = {change, change};
        for (int g = from; g < to; g++) {
            const double* p = EdgeWeights(gate, at, starts[g]);
            // A gate that never shuts reads a tail plus zeros: the tail alone is the same sum.
            if (OPEN)
                sums[g] += by * LoadStepPair(p);
            else
                sums[g] += by * (LoadStepPair(p + edge.Tail) + LoadStepPair(p + edge.On) - LoadStepPair(p + edge.Off));
        }
    }
};

inline std::int32_t TicksSince(std::uint32_t tick, std::uint32_t start) { return static_cast<std::int32_t>(tick - start); }

// One track's share of the frames ahead, added into each as the log's plain
// sums add it: a frame whose window starts while the track holds a level
// gets that level times its held weights as the walk passes its start, and
// each edge goes into the Reach frames before the first that starts at or
// after it, L at a time from a multiple of L (so that a vector's sums are
// read back where they were stored) by EdgeLanes<L>, which each width's
// file defines. Frames no longer waiting may take anything (their sums are
// cleared before they are used again), and the last frame ahead starts
// after the refill's last tick, which ends every walk. end: the track's
// refill's end; from: a frame at or before the first that starts at or after
// the track. OPEN: the gate never shuts, so its held weights are the same in
// every frame.
template <int L, bool OPEN>
void ScatterTrack(const StepTables& tables, const StepLog& log, const StepTrack& track, std::uint32_t end, int from,
                  StepFrames& ahead)
{
    const std::uint32_t* starts = ahead.Start;
    StepPair* sums = ahead.Sums[track.Side];
    const int reach = ahead.Reach;
    const double* held = tables.Held[track.Volume];
    // A frame's column in held is PHASEMASK less this plus its start, mod 64.
    const std::uint32_t phase = track.Phase - track.Start;
    int f = from;
    while (TicksSince(starts[f], track.Start) < 0)
        f++;
    double level = track.Initial;
    const auto hold = [&](std::uint32_t until) {
        // An open gate's held weights, and so their product, are the same in every frame.
        if (OPEN) {
            const StepPair by = LoadStepPair(held) * StepPair{level, level};
            for (; TicksSince(starts[f], until) < 0; f++)
                sums[f] += by;
            return;
        }
        for (; TicksSince(starts[f], until) < 0; f++) {
            const std::uint32_t column = PHASEMASK - ((phase + starts[f]) & PHASEMASK);
            sums[f] += LoadStepPair(held + column) * StepPair{level, level};
        }
    };
    for (std::int64_t e = track.First; e < track.End; e++) {
        const StepEdge& edge = log.EdgeAt(e);
        hold(edge.Tick);
        const double change = static_cast<double>(edge.Level) - level;
        // A1's offset in the window, one before A0's.
        EdgeLanes<L>::template Add<OPEN>(tables.Gate, starts, sums, (f - reach) & -L, f, edge.Tick - 1, change, edge);
        level = static_cast<double>(edge.Level);
    }
    hold(end);
}

template <int L>
void ScatterTracks(const StepTables& tables, const StepLog& log, std::int64_t first, std::int64_t last, std::uint32_t end,
                   StepFrames& ahead)
{
    if (first >= last)
        return;
    // Each track's walk begins at the first frame from the refill's
    // earliest track start on, found once.
    std::uint32_t earliest = log.TrackAt(first).Start;
    for (std::int64_t t = first + 1; t < last; t++)
        if (TicksSince(log.TrackAt(t).Start, earliest) < 0)
            earliest = log.TrackAt(t).Start;
    int from = ahead.Head;
    while (TicksSince(ahead.Start[from], earliest) < 0)
        from++;
    for (std::int64_t t = first; t < last; t++) {
        const StepTrack& track = log.TrackAt(t);
        if (track.Volume >= GATECYCLE)
            ScatterTrack<L, true>(tables, log, track, end, from, ahead);
        else
            ScatterTrack<L, false>(tables, log, track, end, from, ahead);
    }
}

}  // namespace
