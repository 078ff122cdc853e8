// The resampling filter computed from the voices' steps instead of a ring of
// ticks. A voice's signal is constant between its fetches and between the
// switches of its volume gate, and the filter of a constant stretch is its
// level times a difference of tail sums of the taps; the gate's switches
// repeat every 64 ticks, so the tails of a whole train of them are a second
// table. The sums come out within rounding of the ring's, in double
// precision, from a few table look-ups per stretch.
#pragma once

#include <cstdint>

#include "paula/filter.h"
#include "paula/kernel.h"
#include "paula/kernels.h"

// Window offsets with a weight: sum A0 of a window from tick S weighs tick
// S + o with taps[o + 1], o = 0 .. STEPWINDOW - 1; A1 is A0 of the window from S + 1.
constexpr int STEPWINDOW = LASTTAP;

// Ticks from a gate phase to the next one at which the gate switches to
// phase to, 1 .. 64.
constexpr int GateUntil(int phase, int to)
{
    const int d = (to - phase) & (GATECYCLE - 1);
    return d == 0 ? GATECYCLE : d;
}

struct StepTables {
    // Gate[k], k = 0 .. STEPWINDOW: the weights of offsets k .. STEPWINDOW - 1
    // (a tail), 0 for k = STEPWINDOW and on to COMBS; Gate[COMBS + k]: the
    // tails from k, k + 64, k + 128 ... (a comb), 0 from k = STEPWINDOW on. An
    // edge at offset k reads its own tail at Gate[k + Tail] (a zero where the
    // gate is shut there) and the combs of its next switches on and off at
    // Gate[k + On] and Gate[k + Off] (StepEdge), one offset lower for A1.
    static constexpr int SHUT = STEPWINDOW + 1;
    // Past the tails by two, so that an offset of STEPWINDOW, where a frame
    // outside an edge's reach reads its pair, finds zeros at every part.
    static constexpr int COMBS = 2 * STEPWINDOW + 3;
    // A switch that never comes: its comb reads zeros from any offset.
    static constexpr int NEVER = STEPWINDOW + GATECYCLE + 1;
    static constexpr int GATESIZE = COMBS + NEVER + STEPWINDOW + 2;
    double Gate[GATESIZE];
    // Held[v][63 - c] and Held[v][64 - c]: the weights of the whole window of
    // A1 and of A0 where a gate of volume v (1 .. 64) is open, its phase at
    // A0's offset 0 being c; what a level held across the window's start adds.
    // A1 first, as an edge's pair of weights comes.
    double Held[GATECYCLE + 1][GATECYCLE + 1];

    // Which build of the tables these are, unique in the process, so that
    // sums begun with other tables are known as such.
    std::uint64_t Build = 0;

    void Make(const float* taps);
    double Tail(int k) const { return Gate[k]; }
    double Comb(int k) const { return Gate[COMBS + k]; }
};

// One voice over one refill: its level changes, gated by one volume of
// 1 .. 64 whose phase at Start is Phase. It holds Initial until its first
// edge, but only from Start on: before that, the voice's track of the refill
// before holds it. A track that reaches its refill's end sounding has no
// edge of its own there: it holds its last level on, and the next refill
// either goes on with it (a track of the voice with that Initial) or ends it
// (a track with that Initial and an edge to 0 at its start) before anything
// else of the voice.
struct StepTrack {
    std::uint32_t Start;  // its first tick, counted from the chip's first (wrapping)
    std::uint8_t Volume;  // 1 .. 64; 64 sounds on every tick
    std::uint8_t Phase;   // 0 .. 63
    std::uint8_t Side;    // 0 left, 1 right
    float Initial;        // 0, or the level of the track it goes on from at its end
    std::int64_t First, End;  // its edges First .. End - 1 in the log
    std::int64_t Cursor;      // its first edge after the last window start summed
};

// From Tick on, the voice holds Level (0 once it ends or falls silent).
struct StepEdge {
    std::uint32_t Tick;
    float Level;
    // Where its weights lie in StepTables::Gate from its window offset, as
    // its track's gate stands at its tick.
    std::uint16_t Tail, On, Off;
};

// A1 and A0 of one side side by side, as an edge's weights lie in the tables.
using StepPair = double __attribute__((vector_size(16)));

// The frames from the read position on whose windows reach ticks already
// logged, each with what the refills logged so far add to it: a refill's
// tracks are added into them as soon as it is logged, and a frame is read
// out once its turn comes. In each frame the tracks come in the order the
// log's plain sums take them, so its floats are theirs.
struct StepFrames {
    // Slots of frames, in order from Head on; when the last slot is near,
    // the waiting frames move back to LOW. Below Head there is room for the
    // chunks of frames an edge reaches back to (StepFrames::Reach and a
    // vector's width): their slots may take anything, since a frame's sums
    // are cleared when it takes its slot. Room for the frames of a refill
    // at steps down to about 6 ticks, and for Reach frames at steps down to
    // 18 (the chip's clocks and rates give 18.4 or more); at others every
    // frame is summed from the log instead.
    static constexpr int FRAMES = 1024;
    static constexpr int LOW = 64;
    static constexpr int MAXREACH = LOW - 8;
    static constexpr int LANES = 2;  // the most frames a vector holds (StepScatter)

    alignas(64) StepPair Sums[2][FRAMES];  // per side, what the refills add to each frame so far
    std::uint32_t Start[FRAMES];           // the first tick of each frame's window
    float Frac[FRAMES];                    // its fractional read position
    int Head = LOW, Tail = LOW;            // the frames in slots Head .. Tail - 1 wait
    // Where frame Tail will read, as the read position moves on frame by
    // frame at Step; valid only while Valid.
    std::uint32_t NextStart = 0;
    std::int32_t NextPos = 0;
    float NextFrac = 0.0f, Step = 0.0f;
    std::uint64_t Build = 0;       // the tables' build that the sums were begun with
    std::int64_t Absorbed = 0;     // refills of the log added in
    int Reach = 1;                 // the most frames whose windows hold one tick
    bool Valid = false;

    StepFrames();
    // Forgets the frames before the one whose window starts at start.
    void Drop(std::uint32_t start);
    // Whether the frame that waits first starts at start with fraction frac
    // and everything added into the frames was logged at this step and
    // these tables, the last refill aside.
    bool FollowsOn(std::uint32_t start, float frac, float step, std::uint64_t build, std::int64_t refills) const;
    // Starts over from a frame at start, read position pos and fraction frac.
    void Restart(std::uint32_t start, std::int32_t pos, float frac, float step, std::uint64_t build);
    // Appends frame Tail, from start with fraction frac. False where there is no room.
    bool Append(std::uint32_t start, float frac)
    {
        // Room for a vector past the last frame, whose lanes an edge may read.
        if (Tail + LANES + 1 > FRAMES && !MoveBack())
            return false;
        Start[Tail] = start;
        Frac[Tail] = frac;
        Sums[0][Tail] = Sums[1][Tail] = StepPair{0.0, 0.0};
        Tail++;
        return true;
    }
    // Whether the frames hold their whole sums from a log of refills
    // refills and tables of build build.
    bool Ready(std::int64_t refills, std::uint64_t build) const
    {
        return Valid && Absorbed == refills && Build == build;
    }
    // Where the frame that waits first starts at start, its slot, and it
    // waits no more; -1 otherwise.
    int TakeIf(std::uint32_t start)
    {
        if (Head == Tail || Start[Head] != start)
            return -1;
        return Head++;
    }

private:
    // The waiting frames moved back to LOW; false (and no longer Valid) where they fill the slots.
    bool MoveBack();
};

// What the voices sounded, refill by refill, for as long as a filter window
// can reach back, and the frames ahead that it has been added into.
struct StepLog {
    // Edges kept: a lap of the ring at the shortest period a player gives
    // (about 50 ticks) is some 80 edges a voice, 2,600 for 32 voices.
    static constexpr int EDGES = 8192;
    static constexpr int REFILLS = 16;
    // A voice takes at most three tracks in one refill (the one it ends, the
    // tick that brings its gate back into the cycle and its own); a power of
    // two, as all three are.
    static constexpr int TRACKS = 2048;
    static constexpr int VOICES = 32;
    static_assert(TRACKS >= REFILLS * 3 * VOICES, "every track of the refills kept");

    // The tracks of one refill, in voice order.
    struct Refill {
        std::uint32_t Start, End;  // ticks Start .. End - 1
        std::int64_t First, Last;  // tracks First .. Last - 1 of the log
    };

    StepEdge Edges[EDGES];         // edge n at Edges[n % EDGES]
    StepTrack Tracks[TRACKS];      // track n at Tracks[n % TRACKS]
    Refill Refills[REFILLS];       // refill n at Refills[n % REFILLS]
    std::int64_t EdgeCount = 0, TrackCount = 0, RefillCount = 0;
    std::uint32_t Ticks = 0;       // the next tick to log or skip
    StepFrames Ahead;              // the frames the refills are added into

    // Edge, track and refill n of the log, n >= 0.
    StepEdge& EdgeAt(std::int64_t n) { return Edges[static_cast<std::uint64_t>(n) & (EDGES - 1)]; }
    const StepEdge& EdgeAt(std::int64_t n) const { return Edges[static_cast<std::uint64_t>(n) & (EDGES - 1)]; }
    StepTrack& TrackAt(std::int64_t n) { return Tracks[static_cast<std::uint64_t>(n) & (TRACKS - 1)]; }
    const StepTrack& TrackAt(std::int64_t n) const { return Tracks[static_cast<std::uint64_t>(n) & (TRACKS - 1)]; }
    Refill& RefillAt(std::int64_t n) { return Refills[static_cast<std::uint64_t>(n) & (REFILLS - 1)]; }
    const Refill& RefillAt(std::int64_t n) const { return Refills[static_cast<std::uint64_t>(n) & (REFILLS - 1)]; }

    StepLog();
    // A refill of count ticks.
    void BeginRefill(int count);
    // Voice voice's track from tick offset ticks into the refill; then its
    // levels in order, each from its tick offset; then its end. A track
    // from the refill's start whose gate goes on as the voice's track of
    // the refill before left it goes on from that track. Voices come in
    // order, and a voice with no track in the refill says so (Silent).
    void BeginTrack(int offset, int volume, int phase, int side, int voice);
    void Level(int offset, float level)
    {
        TrackEdges edges = Writer();
        edges.Level(offset, level);
        Wrote(edges);
    }
    // The same for many levels in turn: a writer with what it needs at hand
    // (so that it lives in registers), then what it wrote back in the log.
    struct TrackEdges {
        StepEdge* Edges;
        std::int64_t Count;
        std::uint32_t Ticks;
        float Last;
        int Volume, PhaseZero;

        void Level(int offset, float level)
        {
            // Written in any case and kept only where the level changes: which
            // it does is anyone's guess, a jump would miss half the time.
            StepEdge& edge = Edges[static_cast<std::uint64_t>(Count) & (EDGES - 1)];
            edge.Tick = Ticks + static_cast<std::uint32_t>(offset);
            edge.Level = level;
            if (Volume < GATECYCLE) {
                const int phase = (offset - PhaseZero) & (GATECYCLE - 1);
                edge.Tail = phase < Volume ? 0 : StepTables::SHUT;
                edge.On = static_cast<std::uint16_t>(StepTables::COMBS + GateUntil(phase, 0));
                edge.Off = static_cast<std::uint16_t>(StepTables::COMBS + GateUntil(phase, Volume));
            } else {
                edge.Tail = 0;
                edge.On = edge.Off = StepTables::COMBS + StepTables::NEVER;
            }
            Count += level != Last;
            Last = level;
        }
    };
    TrackEdges Writer() { return {Edges, EdgeCount, Ticks, Last, Volume, PhaseZero}; }
    void Wrote(const TrackEdges& edges)
    {
        EdgeCount = edges.Count;
        Last = edges.Last;
    }
    void EndTrack(int offset);
    void Silent(int voice)
    {
        const int v = voice < 0 ? 0 : voice >= VOICES ? VOICES - 1 : voice;
        if (Opens[v].Level != 0.0f)
            Close(v);
    }
    // Ends the refill begun last.
    void EndRefill();
    // Ticks passed over without a log, as when nothing will be filtered there.
    void Skip(int count);

    // Sums A0, B0, A1, B1 of the window from tick start, as the ring's
    // filter would give them, each side times scale. Window starts must come
    // in order: each moves the tracks' cursors on.
    void Sums(const StepTables& tables, std::uint32_t start, double scale, float* sums);
    // Adds refills first .. RefillCount - 1 into the frames ahead, in order,
    // by the kernel's loops (all give the same floats).
    void Scatter(const StepTables& tables, std::int64_t first, PaulaKernel kernel);
    // The sums of the window from start, as Sums gives them: those the
    // frames ahead hold for it where they hold it whole, Sums' otherwise.
    void Take(const StepTables& tables, std::uint32_t start, double scale, float* sums);
    // Those of frame slot of the frames ahead.
    void Stored(int slot, double scale, float* sums) const
    {
        const StepPair* left = &Ahead.Sums[0][slot];
        const StepPair* right = &Ahead.Sums[1][slot];
        sums[0] = static_cast<float>((*left)[1] * scale);
        sums[1] = static_cast<float>((*right)[1] * scale);
        sums[2] = static_cast<float>((*left)[0] * scale);
        sums[3] = static_cast<float>((*right)[0] * scale);
    }
    // The oldest refill that reaches into the window from start.
    std::int64_t FirstRefill(std::uint32_t start) const;

private:
    // Ends voice's track that holds a level across the refill's start,
    // unless a track goes on with it from there.
    void Close(int voice);
    float Last = 0.0f;  // the level of the track begun last, as its edges leave it
    // Of the track begun last: its voice, its volume, and a tick offset into
    // the refill at which its gate's phase is 0 (mod 64), so that each edge
    // finds its phase with one subtraction.
    int Voice = 0, Volume = GATECYCLE, PhaseZero = 0;
    int Count = 0;  // ticks of the refill begun last
    // Each voice's track that holds its level across the last refill's end:
    // its level (0: none), gate and side, its phase at that end.
    struct Open {
        float Level = 0.0f;
        std::uint8_t Volume = GATECYCLE, Phase = 0, Side = 0;
    };
    Open Opens[VOICES];
};

// Adds tracks first .. last - 1 of the log, of a refill that ends at tick
// end, into the frames ahead: frame by frame, or two frames of a side at
// once (paula/steps_scatter.h). Four at once, by gathers or by inserts,
// measured no faster than two.
using StepScatter = void (*)(const StepTables& tables, const StepLog& log, std::int64_t first, std::int64_t last,
                             std::uint32_t end, StepFrames& ahead);
void StepScatterPortable(const StepTables& tables, const StepLog& log, std::int64_t first, std::int64_t last,
                         std::uint32_t end, StepFrames& ahead);
void StepScatterAvx2(const StepTables& tables, const StepLog& log, std::int64_t first, std::int64_t last,
                     std::uint32_t end, StepFrames& ahead);
