#include "paula/steps.h"

#include "paula/steps_scatter.h"

#include <atomic>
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

void Store(const double* a0, const double* a1, double scale, float* sums)
{
    sums[0] = static_cast<float>(a0[0] * scale);
    sums[1] = static_cast<float>(a0[1] * scale);
    sums[2] = static_cast<float>(a1[0] * scale);
    sums[3] = static_cast<float>(a1[1] * scale);
}

using Pair = StepPair;

bool SameBits(float a, float b)
{
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

}  // namespace

void StepTables::Make(const float* taps)
{
    // Unique in the process: copies of one build (chips share them) keep its number.
    static std::atomic<std::uint64_t> builds{0};
    Build = builds.fetch_add(1, std::memory_order_relaxed) + 1;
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

void StepScatterPortable(const StepTables& tables, const StepLog& log, std::int64_t first, std::int64_t last,
                         std::uint32_t end, StepFrames& ahead)
{
    ScatterTracks<1>(tables, log, first, last, end, ahead);
}

StepFrames::StepFrames()
{
    std::memset(Start, 0, sizeof Start);
    std::memset(Frac, 0, sizeof Frac);
    for (auto& side : Sums)
        for (Pair& frame : side)
            frame = Pair{0.0, 0.0};
}

void StepFrames::Drop(std::uint32_t start)
{
    while (Head < Tail && Since(Start[Head], start) < 0)
        Head++;
}

bool StepFrames::FollowsOn(std::uint32_t start, float frac, float step, std::uint64_t build, std::int64_t refills) const
{
    if (!Valid || Absorbed != refills || !SameBits(Step, step) || Build != build)
        return false;
    if (Head == Tail)
        return NextStart == start && SameBits(NextFrac, frac);
    return Start[Head] == start && SameBits(Frac[Head], frac);
}

void StepFrames::Restart(std::uint32_t start, std::int32_t pos, float frac, float step, std::uint64_t build)
{
    Head = Tail;
    NextStart = start;
    NextPos = pos;
    NextFrac = frac;
    Step = step;
    Build = build;
    // The most frame starts among the STEPWINDOW offsets before an edge,
    // frames being at least the step's whole part apart.
    const int apart = step >= 1.0f && step < 1e6f ? static_cast<int>(step) : 1;
    Reach = (STEPWINDOW - 1) / apart + 1;
    Valid = Reach <= MAXREACH;
}

bool StepFrames::MoveBack()
{
    const int waiting = Tail - Head;
    if (LOW + waiting + LANES + 1 > FRAMES) {
        Valid = false;
        return false;
    }
    std::memmove(Start + LOW, Start + Head, sizeof Start[0] * static_cast<std::size_t>(waiting));
    std::memmove(Frac + LOW, Frac + Head, sizeof Frac[0] * static_cast<std::size_t>(waiting));
    for (auto& side : Sums)
        std::memmove(side + LOW, side + Head, sizeof side[0] * static_cast<std::size_t>(waiting));
    Head = LOW;
    Tail = LOW + waiting;
    return true;
}

StepLog::StepLog() = default;

std::int64_t StepLog::FirstRefill(std::uint32_t start) const
{
    std::int64_t first = RefillCount;
    while (first > 0 && RefillCount - first < REFILLS && Since(RefillAt(first - 1).End, start) > 0)
        first--;
    return first;
}

void StepLog::BeginRefill(int count)
{
    RefillAt(RefillCount) = {Ticks, Ticks, TrackCount, TrackCount};
    Count = count;
}

void StepLog::BeginTrack(int offset, int volume, int phase, int side, int voice)
{
    const int v = volume < 1 ? 1 : volume > GATECYCLE ? GATECYCLE : volume;
    Voice = voice < 0 ? 0 : voice >= VOICES ? VOICES - 1 : voice;
    // The voice's track of the refill before goes on into this one where its
    // gate runs on into this one's.
    Open& open = Opens[Voice];
    const bool goesOn = offset == 0 && open.Level != 0.0f && open.Volume == v && open.Side == side &&
                        open.Phase == (phase & CYCLEMASK);
    const float initial = goesOn ? open.Level : 0.0f;
    if (goesOn)
        open.Level = 0.0f;
    else
        Close(Voice);
    const std::uint32_t start = Ticks + static_cast<std::uint32_t>(offset);
    TrackAt(TrackCount) = {start, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(phase & CYCLEMASK),
                           static_cast<std::uint8_t>(side & 1), initial, EdgeCount, EdgeCount, EdgeCount};
    Last = initial;
    Volume = v;
    PhaseZero = offset - (phase & CYCLEMASK);
}

void StepLog::EndTrack(int offset)
{
    StepTrack& track = TrackAt(TrackCount);
    // A level that sounds on at the refill's end is left to the next refill
    // to go on with or to end.
    if (offset >= Count && Last != 0.0f)
        Opens[Voice] = {Last, static_cast<std::uint8_t>(Volume), static_cast<std::uint8_t>((offset - PhaseZero) & CYCLEMASK),
                        track.Side};
    else
        Level(offset, 0.0f);
    track.End = EdgeCount;
    // A track that never sounds is left out.
    if (track.End > track.First || track.Initial != 0.0f)
        TrackCount++;
}

void StepLog::Close(int voice)
{
    Open& open = Opens[voice];
    if (open.Level == 0.0f)
        return;
    // Its level from the refill's start, in its gate as it runs on, and an edge to 0 there.
    TrackAt(TrackCount) = {Ticks, open.Volume, open.Phase, open.Side, open.Level, EdgeCount, EdgeCount, EdgeCount};
    Last = open.Level;
    Volume = open.Volume;
    PhaseZero = -open.Phase;
    open.Level = 0.0f;
    Level(0, 0.0f);
    TrackAt(TrackCount).End = EdgeCount;
    TrackCount++;
}

void StepLog::EndRefill()
{
    Refill& r = RefillAt(RefillCount++);
    Ticks += static_cast<std::uint32_t>(Count);
    r.End = Ticks;
    r.Last = TrackCount;
}

void StepLog::Skip(int count)
{
    Ticks += static_cast<std::uint32_t>(count);
    // Nothing logged goes on across ticks passed over.
    for (Open& open : Opens)
        open.Level = 0.0f;
}

void StepLog::Sums(const StepTables& tables, std::uint32_t start, double scale, float* sums)
{
    double a0[2] = {0.0, 0.0}, a1[2] = {0.0, 0.0};
    for (std::int64_t r = FirstRefill(start); r < RefillCount; r++) {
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

void StepLog::Scatter(const StepTables& tables, std::int64_t first, PaulaKernel kernel)
{
#if defined(__x86_64__)
    const StepScatter scatter =
        kernel == PaulaKernel::Avx512 || kernel == PaulaKernel::Avx2 ? StepScatterAvx2 : StepScatterPortable;
#else
    (void)kernel;
    const StepScatter scatter = StepScatterPortable;
#endif
    for (std::int64_t r = first < 0 ? 0 : first; r < RefillCount; r++) {
        const Refill& refill = RefillAt(r);
        scatter(tables, *this, refill.First, refill.Last, refill.End, Ahead);
    }
    Ahead.Absorbed = RefillCount;
}

void StepLog::Take(const StepTables& tables, std::uint32_t start, double scale, float* sums)
{
    Ahead.Drop(start);
    const int slot = Ahead.Ready(RefillCount, tables.Build) ? Ahead.TakeIf(start) : -1;
    if (slot >= 0)
        Stored(slot, scale, sums);
    else
        Sums(tables, start, scale, sums);
}
