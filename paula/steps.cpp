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

void Store(const double* a0, const double* a1, double scale, float* sums)
{
    sums[0] = static_cast<float>(a0[0] * scale);
    sums[1] = static_cast<float>(a0[1] * scale);
    sums[2] = static_cast<float>(a1[0] * scale);
    sums[3] = static_cast<float>(a1[1] * scale);
}

// Two lanes of the same operations in the same order as AddTrack's two sums.
using Pair = StepPair;

Pair LoadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool SameBits(float a, float b)
{
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// One track's share of the frames ahead, added into each as AddTrack adds
// it: a frame whose window starts while the track holds a level gets that
// level times its held weights as the walk passes its start, and each edge
// goes into the Reach frames before the first that starts at or after it.
// Those of them whose windows end before it read the zeros at offset
// STEPWINDOW; so do frames no longer waiting (their sums are cleared before
// they are used again), and the ring has room for Reach frames before the
// first that waits. The last frame ahead starts after the refill's last
// tick and ends every walk. end: the track's refill's end. OPEN: the gate
// never shuts, so its held weights are the same in every frame.
template <bool OPEN>
void ScatterTrack(const StepTables& tables, const StepLog& log, const StepTrack& track, std::uint32_t end,
                  StepFrames& ahead)
{
    constexpr std::uint64_t MASK = StepFrames::FRAMES - 1;
    const std::uint32_t* starts = ahead.Start;
    StepPair(*sums)[2] = ahead.Sums;
    const int side = track.Side;
    const int reach = ahead.Reach;
    const double* held = tables.Held[track.Volume];
    // Frame f's column in held is CYCLEMASK less this plus its start, mod 64 (HeldColumn).
    const std::uint32_t phase = track.Phase - track.Start;
    std::uint64_t f = static_cast<std::uint64_t>(ahead.Head);
    while (Since(starts[f & MASK], track.Start) < 0)
        f++;
    double level = track.Initial;
    const auto hold = [&](std::uint32_t until) {
        for (; Since(starts[f & MASK], until) < 0; f++) {
            const std::uint32_t start = starts[f & MASK];
            const int column = OPEN ? 0 : CYCLEMASK - static_cast<int>((phase + start) & CYCLEMASK);
            sums[f & MASK][side] += LoadPair(held + column) * Pair{level, level};
        }
    };
    for (std::int64_t e = track.First; e < track.End; e++) {
        const StepEdge& edge = log.EdgeAt(e);
        hold(edge.Tick);
        const double change = static_cast<double>(edge.Level) - level;
        const Pair by = {change, change};
        // A1's offset in the window, one before A0's.
        const std::uint32_t at = edge.Tick - 1;
        for (std::uint64_t g = f - static_cast<std::uint64_t>(reach); g != f; g++) {
            const std::uint32_t k = at - starts[g & MASK];
            const double* w = tables.Gate + (k < STEPWINDOW ? k : STEPWINDOW);
            // A gate that never shuts reads a tail plus zeros: the tail alone is the same sum.
            if (OPEN)
                sums[g & MASK][side] += by * LoadPair(w);
            else
                sums[g & MASK][side] += by * (LoadPair(w + edge.Tail) + LoadPair(w + edge.On) - LoadPair(w + edge.Off));
        }
        level = static_cast<double>(edge.Level);
    }
    hold(end);
}

}  // namespace

void StepTables::Make(const float* taps)
{
    Build++;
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

StepFrames::StepFrames()
{
    std::memset(Start, 0, sizeof Start);
    std::memset(Frac, 0, sizeof Frac);
    for (auto& frame : Sums)
        frame[0] = frame[1] = Pair{0.0, 0.0};
}

void StepFrames::Drop(std::uint32_t start)
{
    while (Head < Tail && Since(StartAt(Head), start) < 0)
        Head++;
}

bool StepFrames::FollowsOn(std::uint32_t start, float frac, float step, std::uint64_t build, std::int64_t refills) const
{
    if (!Valid || Absorbed != refills || !SameBits(Step, step) || Build != build)
        return false;
    if (Head == Tail)
        return NextStart == start && SameBits(NextFrac, frac);
    const std::size_t slot = static_cast<std::uint64_t>(Head) & (FRAMES - 1);
    return Start[slot] == start && SameBits(Frac[slot], frac);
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
    Valid = true;
}

bool StepFrames::Append(std::int32_t pos, float frac, std::uint32_t ticks)
{
    if (Tail - Head + Reach + 1 > FRAMES) {
        Valid = false;
        return false;
    }
    const std::size_t slot = static_cast<std::uint64_t>(Tail) & (FRAMES - 1);
    Start[slot] = NextStart;
    Frac[slot] = NextFrac;
    Sums[slot][0] = Sums[slot][1] = Pair{0.0, 0.0};
    Tail++;
    NextStart += ticks;
    NextPos = pos;
    NextFrac = frac;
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

void StepLog::Silent(int voice) { Close(voice < 0 ? 0 : voice >= VOICES ? VOICES - 1 : voice); }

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

void StepLog::Scatter(const StepTables& tables, std::int64_t first)
{
    for (std::int64_t r = first < 0 ? 0 : first; r < RefillCount; r++) {
        const Refill& refill = RefillAt(r);
        for (std::int64_t t = refill.First; t < refill.Last; t++) {
            const StepTrack& track = TrackAt(t);
            if (track.Volume >= GATECYCLE)
                ScatterTrack<true>(tables, *this, track, refill.End, Ahead);
            else
                ScatterTrack<false>(tables, *this, track, refill.End, Ahead);
        }
    }
    Ahead.Absorbed = RefillCount;
}

void StepLog::Take(const StepTables& tables, std::uint32_t start, double scale, float* sums)
{
    Ahead.Drop(start);
    if (Ahead.Valid && Ahead.Absorbed == RefillCount && Ahead.Build == tables.Build && Ahead.Head < Ahead.Tail &&
        Ahead.StartAt(Ahead.Head) == start) {
        const Pair* s = Ahead.SumsAt(Ahead.Head++);
        const double a0[2] = {s[0][1], s[1][1]}, a1[2] = {s[0][0], s[1][0]};
        Store(a0, a1, scale, sums);
        return;
    }
    Sums(tables, start, scale, sums);
}
