#include "paula/steps.h"

namespace {

constexpr int CYCLEMASK = GATECYCLE - 1;

// Offsets relative to a window start; the window's weights sit at 0 .. STEPWINDOW - 1.
int Clamp(int k) { return k < 0 ? 0 : (k > STEPWINDOW ? STEPWINDOW : k); }

// Ticks from a gate phase to the next one at which the gate switches to
// phase to, 1 .. 64.
int Until(int phase, int to)
{
    const int d = (to - phase) & CYCLEMASK;
    return d == 0 ? GATECYCLE : d;
}

// The weights from offset k on where the gate is open, for A0 and for A1
// (whose offsets are one less), where the gate's phase at offset o is
// (o + c) mod 64 and it sounds below volume. It is open at k or not, and
// from there each switch on adds the tail from where it happens and each
// switch off takes it away again; switches of one kind are 64 ticks apart,
// so their tails add up to a comb entry.
void GatedTails(const StepTables& t, int k, int c, int volume, double& a0, double& a1)
{
    const int k0 = Clamp(k), k1 = Clamp(k - 1);
    if (volume >= GATECYCLE) {
        a0 = t.Tail[k0];
        a1 = t.Tail[k1];
        return;
    }
    const auto gated = [&](int kk, int cc) {
        const int phase = (kk + cc) & CYCLEMASK;
        return (phase < volume ? t.Tail[kk] : 0.0) + t.Comb[kk + Until(phase, 0)] - t.Comb[kk + Until(phase, volume)];
    };
    a0 = gated(k0, c);
    a1 = gated(k1, c + 1);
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
    // Tick differences as signed numbers, so that the count may wrap.
    const auto since = [start](std::uint32_t tick) { return static_cast<std::int32_t>(tick - start); };
    // The oldest refill that reaches into the window (A1's reaches one tick further).
    std::int64_t first = RefillCount;
    while (first > 0 && RefillCount - first < REFILLS && since(Refills[(first - 1) % REFILLS].End) > 0)
        first--;
    double a0[2] = {0.0, 0.0}, a1[2] = {0.0, 0.0};
    for (std::int64_t r = first; r < RefillCount; r++) {
        const Refill& refill = Refills[r % REFILLS];
        if (since(refill.Start) > STEPWINDOW)
            break;
        for (std::int64_t t = refill.First; t < refill.Last; t++) {
            StepTrack& track = Tracks[t % TRACKS];
            // Each level adds itself from its edge on; the edges up to the
            // window's start leave the level the window begins with.
            std::int64_t e = track.Cursor;
            while (e < track.End && since(Edges[e % EDGES].Tick) <= 0)
                e++;
            track.Cursor = e;
            const int c = (track.Phase - since(track.Start)) & CYCLEMASK;
            double level = e > track.First ? static_cast<double>(Edges[(e - 1) % EDGES].Level) : 0.0;
            double s0 = 0.0, s1 = 0.0;
            if (level != 0.0) {
                GatedTails(tables, 0, c, track.Volume, s0, s1);
                s0 *= level;
                s1 *= level;
            }
            for (; e < track.End; e++) {
                const StepEdge& edge = Edges[e % EDGES];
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
            a0[track.Side] += s0;
            a1[track.Side] += s1;
        }
    }
    sums[0] = static_cast<float>(a0[0] * scale);
    sums[1] = static_cast<float>(a0[1] * scale);
    sums[2] = static_cast<float>(a1[0] * scale);
    sums[3] = static_cast<float>(a1[1] * scale);
}
