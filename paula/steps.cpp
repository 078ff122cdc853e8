#include "paula/steps.h"

#include <cstring>
#include <limits>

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

std::int32_t Since(std::uint32_t tick, std::uint32_t start) { return static_cast<std::int32_t>(tick - start); }

// The level a track holds after the edges before cursor.
double HeldLevel(const StepLog& log, const StepTrack& track, std::int64_t cursor)
{
    return cursor > track.First ? static_cast<double>(log.EdgeAt(cursor - 1).Level) : track.Initial;
}

// Whether a track holds its level across the start of a window from start:
// before its own start, the track it goes on from does.
bool Holds(const StepTrack& track, std::uint32_t start) { return Since(start, track.Start) >= 0; }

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
    if (level != 0.0 && Holds(track, start)) {
        const double* held = &tables.Held[track.Volume][HeldColumn(track, start)];
        a0 += held[1] * level;
        a1 += held[0] * level;
    }
    for (std::int64_t e = cursor; e < track.End; e++) {
        const StepEdge& edge = log.EdgeAt(e);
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
    while (from < track.End && Since(log.EdgeAt(from).Tick, start) <= 0)
        from++;
    return from;
}

// The oldest refill that reaches into the window from start (A1's reaches one tick further).
std::int64_t FirstRefill(const StepLog& log, std::uint32_t start)
{
    std::int64_t first = log.RefillCount;
    while (first > 0 && log.RefillCount - first < StepLog::REFILLS &&
           Since(log.RefillAt(first - 1).End, start) > 0)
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

// The first frame of lo .. hi - 1 that starts from rel ticks after the
// batch's first on, or hi; found by halves, as the starts come in order,
// each half chosen without a jump (where it goes is anyone's guess). The
// frame sought stays within lo .. lo + n.
int FirstFrom(const std::int64_t* rel, int lo, int hi, std::int64_t from)
{
    int n = hi - lo;
    if (n <= 0)
        return lo;
    while (n > 1) {
        const int half = n / 2;
        lo = rel[lo + half - 1] < from ? lo + half : lo;
        n -= half;
    }
    return lo + (rel[lo] < from ? 1 : 0);
}

// What each frame f of fa .. fb - 1 of a batch gets from one track, added
// into sums[f] as AddTrack adds it: the held level first, then each edge
// added into the frames whose windows it falls in, edge by edge. A track's
// level is 0 before its first edge and after its last, so no other frame
// gets more than +0.0 from it, which changes no sum. Frame f's window starts
// rel[f] ticks after starts[0]; rel[frames] lies beyond any tick. OPEN: the
// track's gate never shuts, so its held weights are the same in every frame.
template <bool OPEN>
void ScatterTrack(const StepTables& tables, const StepLog& log, StepTrack& track, const std::uint32_t* starts,
                  const std::int64_t* rel, int fa, int fb, Pair* sums)
{
    const double* held = tables.Held[track.Volume];
    // Frame f's column in held is CYCLEMASK less this plus rel[f], mod 64 (HeldColumn).
    const std::uint32_t phase = track.Phase - track.Start + starts[0];
    std::int64_t e = Cursor(log, track, track.Cursor, starts[fa]);
    double level = HeldLevel(log, track, e);
    // Frames from hi on start at or after the edge, so they hold the level it
    // ends; frames lo .. hi - 1 are those whose windows hold it: it lies at
    // an offset of 1 .. STEPWINDOW from their starts. Frames before holds
    // start before the track does; a track's own level there is 0 unless it
    // goes on from another.
    int lo = fa, hi = fa, holds = fa;
    if (track.Initial != 0.0f)
        holds = FirstFrom(rel, fa, fb, Since(track.Start, starts[0]));
    // What the level held adds to frame f, from the track's start on.
    const auto weight = [&](int f) {
        const int column = OPEN ? 0 : CYCLEMASK - ((phase + static_cast<std::uint32_t>(rel[f])) & CYCLEMASK);
        return LoadPair(held + column) * Pair{level, level};
    };
    const auto hold = [&](int end) {
        if (level != 0.0)
            for (int f = hi > holds ? hi : holds; f < end; f++)
                sums[f] += weight(f);
        hi = end;
    };
    // No frame from fb on starts before the track's last edge, and none
    // from frames on before any tick: the searches stop there by themselves.
    for (; e < track.End; e++) {
        const StepEdge& edge = log.EdgeAt(e);
        const std::int64_t t = Since(edge.Tick, starts[0]);
        while (t - rel[lo] > STEPWINDOW)
            lo++;
        if (lo >= fb)
            break;
        if (hi < fb) {
            if (level != 0.0 && hi >= holds) {
                for (; t - rel[hi] > 0; hi++)
                    sums[hi] += weight(hi);
            } else {
                int end = hi;
                while (t - rel[end] > 0)
                    end++;
                hold(end);
            }
            // The first edge after the last frame's start, where the next batch's search begins.
            if (hi == fb)
                track.Cursor = e;
        }
        const double change = static_cast<double>(edge.Level) - level;
        const Pair by = {change, change};
        // A1's weights, one offset before A0's.
        const std::int64_t at = t - 1;
        // A gate that never shuts reads a tail plus zeros: the tail alone is the same sum.
        if (OPEN) {
#pragma GCC unroll 4
            for (int f = lo; f < hi; f++)
                sums[f] += by * LoadPair(tables.Gate + (at - rel[f]));
        } else {
            for (int f = lo; f < hi; f++) {
                const double* g = tables.Gate + (at - rel[f]);
                sums[f] += by * (LoadPair(g + edge.Tail) + LoadPair(g + edge.On) - LoadPair(g + edge.Off));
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

StepLog::StepLog()
{
    for (std::int64_t& t : Latest)
        t = -1;
}

void StepLog::BeginRefill()
{
    RefillAt(RefillCount) = {Ticks, Ticks, TrackCount, TrackCount};
}

void StepLog::BeginTrack(int offset, int volume, int phase, int side, int voice)
{
    const int v = volume < 1 ? 1 : volume > GATECYCLE ? GATECYCLE : volume;
    const std::uint32_t start = Ticks + static_cast<std::uint32_t>(offset);
    Voice = voice < 0 ? 0 : voice >= VOICES ? VOICES - 1 : voice;
    StepTrack track{start, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(phase & CYCLEMASK),
                    static_cast<std::uint8_t>(side), false, 0.0f, EdgeCount, EdgeCount, EdgeCount};
    // The voice's track of the refill before goes on into this one where it
    // ended right here with an edge to 0 from another level, its gate runs on
    // into this one's, and nothing has been filtered there yet (a refill
    // runs ahead of every window by more than a tick): its edge to 0 and
    // this one's edge back from 0 would cancel out in every window.
    const std::int64_t p = Latest[Voice];
    if (offset == 0 && p >= 0 && TrackCount - p < TRACKS && p < TrackCount) {
        StepTrack& before = TrackAt(p);
        const bool ended = before.End > before.First && EdgeCount - (before.End - 1) < EDGES &&
                           EdgeAt(before.End - 1).Tick == start && EdgeAt(before.End - 1).Level == 0.0f;
        if (ended && before.Volume == track.Volume && before.Side == track.Side &&
            ((before.Phase + Since(start, before.Start)) & CYCLEMASK) == track.Phase) {
            const double level = HeldLevel(*this, before, before.End - 1);
            if (level != 0.0) {
                before.End--;
                before.Continued = true;
                track.Initial = static_cast<float>(level);
            }
        }
    }
    TrackAt(TrackCount) = track;
    Last = track.Initial;
    Volume = track.Volume;
    PhaseZero = offset - track.Phase;
}

void StepLog::EndTrack(int offset)
{
    Level(offset, 0.0f);
    StepTrack& track = TrackAt(TrackCount);
    track.End = EdgeCount;
    // A track that never sounds is left out.
    if (track.End > track.First || track.Initial != 0.0f) {
        Latest[Voice] = TrackCount;
        TrackCount++;
    }
}

void StepLog::EndRefill(int count)
{
    Refill& r = RefillAt(RefillCount++);
    Ticks += static_cast<std::uint32_t>(count);
    r.End = Ticks;
    r.Last = TrackCount;
}

void StepLog::Sums(const StepTables& tables, std::uint32_t start, double scale, float* sums)
{
    double a0[2] = {0.0, 0.0}, a1[2] = {0.0, 0.0};
    for (std::int64_t r = FirstRefill(*this, start); r < RefillCount; r++) {
        const Refill& refill = RefillAt(r);
        if (Since(refill.Start, start) > STEPWINDOW)
            break;
        for (std::int64_t t = refill.First; t < refill.Last; t++) {
            // Each level adds itself from its edge on; the edges up to the
            // window's start leave the level the window begins with.
            StepTrack& track = TrackAt(t);
            track.Cursor = Cursor(*this, track, track.Cursor, start);
            AddTrack(tables, *this, track, track.Cursor, start, a0[track.Side], a1[track.Side]);
        }
    }
    Store(a0, a1, scale, sums);
}

void StepLog::SumBatch(const StepTables& tables, const std::uint32_t* starts, int frames, double scale, float* sums)
{
    // Per side and frame, A1 and A0 as the tables pair them.
    Pair acc[2][MAXSTEPBATCH];
    for (int f = 0; f < frames; f++)
        acc[0][f] = acc[1][f] = Pair{0.0, 0.0};
    std::int64_t rel[MAXSTEPBATCH + 1];
    for (int f = 0; f < frames; f++)
        rel[f] = Since(starts[f], starts[0]);
    rel[frames] = std::numeric_limits<std::int64_t>::max() / 2;
    const std::uint32_t last = starts[frames - 1];
    for (std::int64_t r = FirstRefill(*this, starts[0]); r < RefillCount; r++) {
        const Refill& refill = RefillAt(r);
        if (Since(refill.Start, last) > STEPWINDOW)
            break;
        // The frames from the first whose window reaches a tick to the last
        // that starts before another, within those that the refill reaches.
        const int ra = FirstFrom(rel, 0, frames, Since(refill.Start, starts[0]) - STEPWINDOW);
        const int rb = FirstFrom(rel, ra, frames, Since(refill.End, starts[0]));
        for (std::int64_t t = refill.First; t < refill.Last; t++) {
            StepTrack& track = TrackAt(t);
            // Those from the track's first edge (or its start, if it holds a
            // level from there) to its last, or to the refill's end where the
            // next track takes over; mostly a refill's whole.
            const bool edges = track.End > track.First;
            const std::uint32_t from = edges && track.Initial == 0.0f ? EdgeAt(track.First).Tick : track.Start;
            const std::uint32_t to = track.Continued || !edges ? refill.End : EdgeAt(track.End - 1).Tick;
            int fa = ra, fb = rb;
            while (fa < fb && Since(from, starts[fa]) > STEPWINDOW)
                fa++;
            while (fb > fa && Since(to, starts[fb - 1]) <= 0)
                fb--;
            if (fa == fb)
                continue;
            if (track.Volume >= GATECYCLE)
                ScatterTrack<true>(tables, *this, track, starts, rel, fa, fb, acc[track.Side]);
            else
                ScatterTrack<false>(tables, *this, track, starts, rel, fa, fb, acc[track.Side]);
        }
    }
    for (int f = 0; f < frames; f++) {
        const double a0[2] = {acc[0][f][1], acc[1][f][1]}, a1[2] = {acc[0][f][0], acc[1][f][0]};
        Store(a0, a1, scale, sums + 4 * f);
    }
}
