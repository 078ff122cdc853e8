#include "paula/steps.h"

namespace {

constexpr int CYCLEMASK = GATECYCLE - 1;

// Ticks from a gate phase to the next one at which the gate switches to
// phase to, 1 .. 64.
int Until(int phase, int to)
{
    const int d = (to - phase) & CYCLEMASK;
    return d == 0 ? GATECYCLE : d;
}

// The weights from offset k (0 .. STEPWINDOW) on where the gate of volume
// 1 .. 63 is open, its phase at offset o being (o + c) mod 64.
double GatedTail(const StepTables& t, int k, int c, int volume)
{
    const int phase = (k + c) & CYCLEMASK;
    return (phase < volume ? t.Tail[k] : 0.0) + t.Comb[k + Until(phase, 0)] - t.Comb[k + Until(phase, volume)];
}

// The weights from offset k on where the gate is open, for A0 and for A1
// (whose offsets are one less), where the gate's phase at offset o is
// (o + c) mod 64 and it sounds below volume. It is open at k or not, and
// from there each switch on adds the tail from where it happens and each
// switch off takes it away again; switches of one kind are 64 ticks apart,
// so their tails add up to a comb entry. Past the first offset both sums
// meet the same tick's phase one offset apart.
inline void GatedTails(const StepTables& t, int k, int c, int volume, double& a0, double& a1)
{
    if (k >= 1 && k <= STEPWINDOW) {
        if (volume >= GATECYCLE) {
            a0 = t.Tail[k];
            a1 = t.Tail[k - 1];
            return;
        }
        const int phase = (k + c) & CYCLEMASK;
        const int on = k + Until(phase, 0), off = k + Until(phase, volume);
        const bool open = phase < volume;
        a0 = (open ? t.Tail[k] : 0.0) + t.Comb[on] - t.Comb[off];
        a1 = (open ? t.Tail[k - 1] : 0.0) + t.Comb[on - 1] - t.Comb[off - 1];
        return;
    }
    if (k > STEPWINDOW) {
        a0 = a1 = 0.0;
        return;
    }
    // From before the window: both sums from their offset 0.
    if (volume >= GATECYCLE) {
        a0 = a1 = t.Tail[0];
        return;
    }
    a0 = t.Open[volume][c & CYCLEMASK];
    a1 = t.Open[volume][(c + 1) & CYCLEMASK];
}

// One track's share of the window from start: A0 and A1 of its side.
// cursor is its first edge after start, as the caller moved it on.
inline void TrackSums(const StepTables& tables, const StepLog& log, const StepTrack& track, std::int64_t cursor,
                      std::uint32_t start, double& s0, double& s1)
{
    const auto since = [start](std::uint32_t tick) { return static_cast<std::int32_t>(tick - start); };
    const int c = (track.Phase - since(track.Start)) & CYCLEMASK;
    double level = cursor > track.First ? static_cast<double>(log.Edges[(cursor - 1) % StepLog::EDGES].Level) : 0.0;
    s0 = 0.0;
    s1 = 0.0;
    if (level != 0.0) {
        GatedTails(tables, 0, c, track.Volume, s0, s1);
        s0 *= level;
        s1 *= level;
    }
    for (std::int64_t e = cursor; e < track.End; e++) {
        const StepEdge& edge = log.Edges[e % StepLog::EDGES];
        const std::int32_t at = since(edge.Tick);
        if (at > STEPWINDOW)
            break;
        double g0, g1;
        GatedTails(tables, at, c, track.Volume, g0, g1);
        const double by = static_cast<double>(edge.Level) - level;
        s0 += by * g0;
        s1 += by * g1;
        level = static_cast<double>(edge.Level);
    }
}

// The first edge of a track after start, from the one found for an earlier start.
inline std::int64_t Cursor(const StepLog& log, const StepTrack& track, std::int64_t from, std::uint32_t start)
{
    while (from < track.End && static_cast<std::int32_t>(log.Edges[from % StepLog::EDGES].Tick - start) <= 0)
        from++;
    return from;
}

// The oldest refill that reaches into the window from start (A1's reaches one tick further).
std::int64_t FirstRefill(const StepLog& log, std::uint32_t start)
{
    std::int64_t first = log.RefillCount;
    while (first > 0 && log.RefillCount - first < StepLog::REFILLS &&
           static_cast<std::int32_t>(log.Refills[(first - 1) % StepLog::REFILLS].End - start) > 0)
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

}  // namespace

void StepTables::Make(const float* taps)
{
    Tail[STEPWINDOW] = 0.0;
    for (int k = STEPWINDOW - 1; k >= 0; k--)
        Tail[k] = Tail[k + 1] + static_cast<double>(taps[k + FIRSTTAP]);
    for (int k = STEPWINDOW; k <= STEPWINDOW + GATECYCLE; k++)
        Comb[k] = 0.0;
    for (int k = STEPWINDOW - 1; k >= 0; k--)
        Comb[k] = Tail[k] + Comb[k + GATECYCLE < STEPWINDOW ? k + GATECYCLE : STEPWINDOW];
    for (int v = 1; v < GATECYCLE; v++)
        for (int c = 0; c < GATECYCLE; c++)
            Open[v][c] = GatedTail(*this, 0, c, v);
    for (int c = 0; c < GATECYCLE; c++)
        Open[0][c] = 0.0;
}

void StepLog::BeginRefill()
{
    Refills[RefillCount % REFILLS] = {Ticks, Ticks, TrackCount, TrackCount};
}

void StepLog::BeginTrack(int offset, int volume, int phase, int side)
{
    Tracks[TrackCount % TRACKS] = {Ticks + static_cast<std::uint32_t>(offset), static_cast<std::uint8_t>(volume),
                                   static_cast<std::uint8_t>(phase), static_cast<std::uint8_t>(side),
                                   EdgeCount, EdgeCount, EdgeCount};
    Last = 0.0f;
}

void StepLog::Level(int offset, float level)
{
    if (level == Last)
        return;
    Edges[EdgeCount++ % EDGES] = {Ticks + static_cast<std::uint32_t>(offset), level};
    Last = level;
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
        if (static_cast<std::int32_t>(refill.Start - start) > STEPWINDOW)
            break;
        for (std::int64_t t = refill.First; t < refill.Last; t++) {
            // Each level adds itself from its edge on; the edges up to the
            // window's start leave the level the window begins with.
            StepTrack& track = Tracks[t % TRACKS];
            track.Cursor = Cursor(*this, track, track.Cursor, start);
            double s0, s1;
            TrackSums(tables, *this, track, track.Cursor, start, s0, s1);
            a0[track.Side] += s0;
            a1[track.Side] += s1;
        }
    }
    Store(a0, a1, scale, sums);
}

void StepLog::SumBatch(const StepTables& tables, const std::uint32_t* starts, int frames, double scale, float* sums)
{
    double a0[MAXSTEPBATCH][2] = {}, a1[MAXSTEPBATCH][2] = {};
    const std::uint32_t last = starts[frames - 1];
    for (std::int64_t r = FirstRefill(*this, starts[0]); r < RefillCount; r++) {
        const Refill& refill = Refills[r % REFILLS];
        if (static_cast<std::int32_t>(refill.Start - last) > STEPWINDOW)
            break;
        for (std::int64_t t = refill.First; t < refill.Last; t++) {
            StepTrack& track = Tracks[t % TRACKS];
            // Frames whose window this track does not reach add nothing (but
            // +0.0) in Sums, and adding +0.0 changes no sum.
            for (int f = 0; f < frames; f++) {
                if (static_cast<std::int32_t>(refill.Start - starts[f]) > STEPWINDOW ||
                    static_cast<std::int32_t>(refill.End - starts[f]) <= 0)
                    continue;
                track.Cursor = Cursor(*this, track, track.Cursor, starts[f]);
                double s0, s1;
                TrackSums(tables, *this, track, track.Cursor, starts[f], s0, s1);
                a0[f][track.Side] += s0;
                a1[f][track.Side] += s1;
            }
        }
    }
    for (int f = 0; f < frames; f++)
        Store(a0[f], a1[f], scale, sums + 4 * f);
}
