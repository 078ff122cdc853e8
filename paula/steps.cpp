#include "paula/steps.h"

#include <cstring>

namespace {

constexpr int CYCLEMASK = GATECYCLE - 1;

// The weights from offset k (0 .. STEPWINDOW) on where the gate of volume
// 1 .. 63 is open, its phase at offset o being (o + c) mod 64. It is open at
// k or not, and from there each switch on adds the tail from where it
// happens and each switch off takes it away again; switches of one kind are
// 64 ticks apart, so their tails add up to a comb entry.
double GatedTail(const StepTables& t, int k, int c, int volume)
{
    const int phase = (k + c) & CYCLEMASK;
    return (phase < volume ? t.Tail(k) : 0.0) + t.Comb(k + GateUntil(phase, 0)) - t.Comb(k + GateUntil(phase, volume));
}

const StepEdge& EdgeAt(const StepLog& log, std::int64_t n)
{
    return log.Edges[static_cast<std::uint64_t>(n) & (StepLog::EDGES - 1)];
}

std::int32_t Since(std::uint32_t tick, std::uint32_t start) { return static_cast<std::int32_t>(tick - start); }

// The level a track holds at a window's start, cursor being its first edge after the start.
double HeldLevel(const StepLog& log, const StepTrack& track, std::int64_t cursor)
{
    return cursor > track.First ? static_cast<double>(EdgeAt(log, cursor - 1).Level) : 0.0;
}

// Where a track's pair of weights for a held level lies in its row of Held,
// for the window from start.
int HeldColumn(const StepTrack& track, std::uint32_t start)
{
    return CYCLEMASK - ((track.Phase - Since(track.Start, start)) & CYCLEMASK);
}

// One track's share of the window from start added into A0 and A1 of its
// side, in the order both forms keep: the level held across the start, then
// each edge's change times its weights. cursor is its first edge after start.
void AddTrack(const StepTables& tables, const StepLog& log, const StepTrack& track, std::int64_t cursor,
              std::uint32_t start, double& a0, double& a1)
{
    double level = HeldLevel(log, track, cursor);
    if (level != 0.0) {
        const double* held = &tables.Held[track.Volume][HeldColumn(track, start)];
        a0 += held[1] * level;
        a1 += held[0] * level;
    }
    for (std::int64_t e = cursor; e < track.End; e++) {
        const StepEdge& edge = EdgeAt(log, e);
        const std::int32_t at = Since(edge.Tick, start);
        if (at > STEPWINDOW)
            break;
        const double* g = tables.Gate + at;
        const double g0 = g[edge.Tail] + g[edge.On] - g[edge.Off];
        const double g1 = g[edge.Tail - 1] + g[edge.On - 1] - g[edge.Off - 1];
        const double by = static_cast<double>(edge.Level) - level;
        a0 += by * g0;
        a1 += by * g1;
        level = static_cast<double>(edge.Level);
    }
}

// The first edge of a track after start, from the one found for an earlier start.
std::int64_t Cursor(const StepLog& log, const StepTrack& track, std::int64_t from, std::uint32_t start)
{
    while (from < track.End && Since(EdgeAt(log, from).Tick, start) <= 0)
        from++;
    return from;
}

// The oldest refill that reaches into the window from start (A1's reaches one tick further).
std::int64_t FirstRefill(const StepLog& log, std::uint32_t start)
{
    std::int64_t first = log.RefillCount;
    while (first > 0 && log.RefillCount - first < StepLog::REFILLS &&
           Since(log.Refills[(first - 1) % StepLog::REFILLS].End, start) > 0)
        first--;
    return first;
}

void Store(const double* a0, const double* a1, double scale, float* sums)
{
    sums[0] = static_cast<float>(a0[0] * scale);
    sums[1] = static_cast<float>(a0[1] * scale);
    sums[2] = static_cast<float>(a1[0] * scale);
    sums[3] = static_cast<float>(a1[1] * scale);
}

// A1 and A0 side by side, as an edge's weights lie in the tables: two
// lanes of the same operations in the same order as TrackSums's two sums.
using Pair = double __attribute__((vector_size(16)));

Pair LoadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// What each frame f of fa .. fb - 1 of a batch gets from one track, added
// into s[f] as AddTrack adds it: the held level first, then each edge added
// into the frames whose windows it falls in, edge by edge. A track's level is
// 0 before its first edge and after its last, so no other frame gets more
// than +0.0 from it, which changes no sum.
void ScatterTrack(const StepTables& tables, const StepLog& log, StepTrack& track, const std::uint32_t* starts,
                  int fa, int fb, Pair (*sums)[2])
{
    const double* held = tables.Held[track.Volume];
    const bool open = track.Volume >= GATECYCLE;
    const int side = track.Side;
    std::int64_t e = Cursor(log, track, track.Cursor, starts[fa]);
    double level = HeldLevel(log, track, e);
    // Frames from hi on start at or after the edge, so they hold the level it
    // ends; frames lo .. hi - 1 are those whose windows hold it: it lies at
    // an offset of 1 .. STEPWINDOW from their starts.
    int lo = fa, hi = fa;
    const auto hold = [&](int end) {
        if (level == 0.0) {
            hi = end;
            return;
        }
        const Pair by = {level, level};
        for (; hi < end; hi++)
            sums[hi][side] += LoadPair(held + HeldColumn(track, starts[hi])) * by;
    };
    for (; e < track.End; e++) {
        const StepEdge& edge = EdgeAt(log, e);
        while (lo < fb && Since(edge.Tick, starts[lo]) > STEPWINDOW)
            lo++;
        if (lo == fb)
            break;
        if (hi < fb) {
            int end = hi;
            while (end < fb && Since(edge.Tick, starts[end]) > 0)
                end++;
            hold(end);
            // The first edge after the last frame's start, where the next batch's search begins.
            if (hi == fb)
                track.Cursor = e;
        }
        const double change = static_cast<double>(edge.Level) - level;
        const Pair by = {change, change};
        // A gate that never shuts reads a tail plus zeros: the tail alone is the same sum.
        if (open) {
            for (int f = lo; f < hi; f++)
                sums[f][side] += by * LoadPair(tables.Gate + Since(edge.Tick, starts[f]) - 1);
        } else {
            for (int f = lo; f < hi; f++) {
                const double* g = tables.Gate + Since(edge.Tick, starts[f]) - 1;
                sums[f][side] += by * (LoadPair(g + edge.Tail) + LoadPair(g + edge.On) - LoadPair(g + edge.Off));
            }
        }
        level = static_cast<double>(edge.Level);
    }
    // Frames whose windows no edge reaches any more hold the level.
    if (hi < fb)
        track.Cursor = e;
    hold(fb);
}

}  // namespace

void StepTables::Make(const float* taps)
{
    for (double& g : Gate)
        g = 0.0;
    for (int k = STEPWINDOW - 1; k >= 0; k--)
        Gate[k] = Gate[k + 1] + static_cast<double>(taps[k + FIRSTTAP]);
    double* comb = Gate + COMBS;
    for (int k = STEPWINDOW - 1; k >= 0; k--)
        comb[k] = Gate[k] + comb[k + GATECYCLE < STEPWINDOW ? k + GATECYCLE : STEPWINDOW];
    for (int v = 0; v <= GATECYCLE; v++)
        for (int i = 0; i <= GATECYCLE; i++) {
            const int c = (GATECYCLE - i) & CYCLEMASK;
            Held[v][i] = v == 0 ? 0.0 : v == GATECYCLE ? Tail(0) : GatedTail(*this, 0, c, v);
        }
}

void StepLog::BeginRefill()
{
    Refills[RefillCount % REFILLS] = {Ticks, Ticks, TrackCount, TrackCount};
}

void StepLog::BeginTrack(int offset, int volume, int phase, int side)
{
    const int v = volume < 1 ? 1 : volume > GATECYCLE ? GATECYCLE : volume;
    Tracks[TrackCount % TRACKS] = {Ticks + static_cast<std::uint32_t>(offset), static_cast<std::uint8_t>(v),
                                   static_cast<std::uint8_t>(phase & CYCLEMASK), static_cast<std::uint8_t>(side),
                                   EdgeCount, EdgeCount, EdgeCount};
    Last = 0.0f;
}

void StepLog::EndTrack(int offset)
{
    Level(offset, 0.0f);
    StepTrack& track = Tracks[TrackCount % TRACKS];
    track.End = EdgeCount;
    // A track that never sounds is left out.
    if (track.End > track.First)
        TrackCount++;
}

void StepLog::EndRefill(int count)
{
    Refill& r = Refills[RefillCount++ % REFILLS];
    Ticks += static_cast<std::uint32_t>(count);
    r.End = Ticks;
    r.Last = TrackCount;
}

void StepLog::Sums(const StepTables& tables, std::uint32_t start, double scale, float* sums)
{
    double a0[2] = {0.0, 0.0}, a1[2] = {0.0, 0.0};
    for (std::int64_t r = FirstRefill(*this, start); r < RefillCount; r++) {
        const Refill& refill = Refills[r % REFILLS];
        if (Since(refill.Start, start) > STEPWINDOW)
            break;
        for (std::int64_t t = refill.First; t < refill.Last; t++) {
            // Each level adds itself from its edge on; the edges up to the
            // window's start leave the level the window begins with.
            StepTrack& track = Tracks[t % TRACKS];
            track.Cursor = Cursor(*this, track, track.Cursor, start);
            AddTrack(tables, *this, track, track.Cursor, start, a0[track.Side], a1[track.Side]);
        }
    }
    Store(a0, a1, scale, sums);
}

void StepLog::SumBatch(const StepTables& tables, const std::uint32_t* starts, int frames, double scale, float* sums)
{
    // Per frame and side, A1 and A0 as the tables pair them.
    Pair acc[MAXSTEPBATCH][2] = {};
    const std::uint32_t last = starts[frames - 1];
    for (std::int64_t r = FirstRefill(*this, starts[0]); r < RefillCount; r++) {
        const Refill& refill = Refills[r % REFILLS];
        if (Since(refill.Start, last) > STEPWINDOW)
            break;
        // The frames from the first whose window reaches a tick to the last
        // that starts before another, within those that the refill reaches.
        int ra = 0, rb = frames;
        while (ra < rb && Since(refill.Start, starts[ra]) > STEPWINDOW)
            ra++;
        while (rb > ra && Since(refill.End, starts[rb - 1]) <= 0)
            rb--;
        for (std::int64_t t = refill.First; t < refill.Last; t++) {
            StepTrack& track = Tracks[t % TRACKS];
            // Those from the track's first edge to its last; mostly a refill's whole.
            const std::uint32_t from = EdgeAt(*this, track.First).Tick, to = EdgeAt(*this, track.End - 1).Tick;
            int fa = ra, fb = rb;
            while (fa < fb && Since(from, starts[fa]) > STEPWINDOW)
                fa++;
            while (fb > fa && Since(to, starts[fb - 1]) <= 0)
                fb--;
            if (fa == fb)
                continue;
            ScatterTrack(tables, *this, track, starts, fa, fb, acc);
        }
    }
    for (int f = 0; f < frames; f++) {
        const double a0[2] = {acc[f][0][1], acc[f][1][1]}, a1[2] = {acc[f][0][0], acc[f][1][0]};
        Store(a0, a1, scale, sums + 4 * f);
    }
}
