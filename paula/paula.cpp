#include "paula/paula.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "paula/kernel.h"
#include "paula/kernels.h"

namespace {

// The main and the cross gain of the stereo mix.
struct Gains {
    float Main;   // share of a side's own ring
    float Cross;  // share of the other side's ring
};

Gains MixGains(float separation, float masterVolume)
{
    const float pan = 0.5f + separation * 0.5f;
    return {sFSqrt(pan) * masterVolume, sFSqrt(1.0f - pan) * masterVolume};
}

// Interpolates both sides at the fractional read position and writes the
// left and the right float of one frame.
void MixFrame(float a0, float b0, float a1, float b1, float frac, const Gains& gains, float* out)
{
    const float a = sLerp(a0, a1, frac);
    const float b = sLerp(b0, b1, frac);
    out[0] = gains.Main * a + gains.Cross * b;
    out[1] = gains.Main * b + gains.Cross * a;
}

// Sets the bits of the blocks that entries pos .. pos + count - 1 touch
// where they may sound, and clears those of the blocks they cover whole where
// they are silent.
void MarkBlocks(std::uint64_t* bits, int pos, int count, bool sounding)
{
    constexpr int B = Paula::QUIETBLOCK;
    const int first = sounding ? pos / B : (pos + B - 1) / B;
    const int end = sounding ? (pos + count + B - 1) / B : (pos + count) / B;
    for (int b = first; b < end; b++) {
        const std::uint64_t bit = std::uint64_t{1} << (b % 64);
        bits[b / 64] = sounding ? bits[b / 64] | bit : bits[b / 64] & ~bit;
    }
}

}  // namespace

bool Paula::WindowQuiet(int start) const
{
    static_assert(QUIETBLOCKS == 128, "the blocks are two words of bits");
    // The blocks of entries start .. start + LASTTAP, rotated down to bit 0.
    const int first = start / QUIETBLOCK;
    const int blocks = (start + LASTTAP) / QUIETBLOCK - first + 1;
    const unsigned __int128 all = (static_cast<unsigned __int128>(Sounding[1]) << 64) | Sounding[0];
    const unsigned __int128 rotated = first == 0 ? all : (all >> first) | (all << (QUIETBLOCKS - first));
    const unsigned __int128 window = (static_cast<unsigned __int128>(1) << blocks) - 1;
    return (rotated & window) == 0;
}

namespace {

std::atomic<long> tapBuilds{0};

// What the taps of a clock and a rate give, computed once and then shared
// read-only: a batch opens many modules at one rate, and each chip would
// otherwise compute the same tables (the steps engine's most of all) again.
struct RateTables {
    int Clock = 0, Rate = 0;
    float Taps[TAPCOUNT];
    float PairTaps[MAXPAIRSTEPS][2];
    float QuadTaps[MAXQUADSTEPS][4];  // made only where the pair step allows steps in fours
    StepTables StepTaps;
};

// Settings kept at once: a program uses one or two; at about 100 KB each,
// the most a process keeps is some 1.7 MB.
constexpr int KEPTRATES = 16;

std::shared_ptr<const RateTables> TablesOfRates(int clock, int rate, int pairStep)
{
    // Never destroyed, so that a chip made while the process exits finds them.
    static std::mutex* const lock = new std::mutex;
    static std::shared_ptr<const RateTables>* const kept = new std::shared_ptr<const RateTables>[KEPTRATES];
    static int next = 0;
    // Only the setting up of a chip comes here, never its rendering.
    const std::lock_guard<std::mutex> hold(*lock);
    for (int i = 0; i < KEPTRATES; i++)
        if (kept[i] && kept[i]->Clock == clock && kept[i]->Rate == rate)
            return kept[i];
    auto made = std::make_shared<RateTables>();
    made->Clock = clock;
    made->Rate = rate;
    MakeTaps(made->Taps, Cutoff(clock, rate));
    MakePairTaps(made->Taps, pairStep, &made->PairTaps[0][0]);
    made->StepTaps.Make(made->Taps);
    if (pairStep <= MAXQUADSTEP)
        MakeQuadTaps(made->Taps, pairStep, &made->QuadTaps[0][0]);
    kept[next] = made;
    next = (next + 1) % KEPTRATES;
    return made;
}

}  // namespace

long Paula::TapBuilds() { return tapBuilds.load(); }

Paula::Paula() : Paula(PAULARATE, OUTRATE) {}

Paula::Paula(int clock, int rate)
{
    SetRates(clock, rate);
    sZeroMem(Ring, sizeof Ring);
    sZeroMem(Span, sizeof Span);
    ReadPos = 0;
    ReadFrac = 0.0f;
    // Entries below the first write position count as rendered silence.
    WritePos = HISTORY - 1;
    // (sqrt(3) - 1) / 2: at separation 0.5 the main and the cross gain add up
    // to 1/2, so two full-scale voices on one side give exactly full scale.
    MasterVolume = 0.36602542f;
    Separation = DEFAULTSEPARATION;
}

void Paula::SetRates(int clock, int rate)
{
    Step = ReadStep(clock, rate);
    // Where Step + 1 stays within Step's binade, a fraction that is a whole
    // number of Step's last bits gives an exact sum with it, and the ticks
    // taken off leave an exact fraction again (Sterbenz): the frames are
    // then sums of whole numbers.
    int binade = 0;
    std::frexp(Step, &binade);
    const bool exact = binade <= 24 && static_cast<double>(Step) + 1.0 <= std::ldexp(1.0, binade);
    StepBits = exact ? 24 - binade : 0;
    StepUnits = exact ? static_cast<std::int64_t>(std::ldexp(static_cast<double>(Step), StepBits)) : 0;
    PairStep = PairStepFor(Step);
    const std::shared_ptr<const RateTables> tables = TablesOfRates(clock, rate, PairStep);
    tapBuilds.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(Taps, tables->Taps, sizeof Taps);
    std::memcpy(PairTaps, tables->PairTaps, sizeof PairTaps);
    StepTaps = tables->StepTaps;
    if (PairStep <= MAXQUADSTEP)
        std::memcpy(QuadTaps, tables->QuadTaps, sizeof QuadTaps);
}

void Paula::CalcFrag(int pos, int count, VoiceSteps steps)
{
    if (count <= 0)
        return;
    if (Engine == PaulaEngine::Steps) {
        LogRuns(count);
        return;
    }
    // The gate's stretches exist only for phases within the cycle; a voice
    // outside it is brought back by the plain steps.
    const int voiced = Voiced();
    for (int i = 0; i < voiced; i++) {
        const Voice& v = Voices[i];
        if (v.SampleData && (v.VolPhase < 0 || v.VolPhase >= Voice::VOLCYCLE))
            steps = VoiceSteps::Ticks;
    }
    const bool sounding = steps == VoiceSteps::Runs ? FillRuns(pos, count) : FillTicks(pos, count);
    MarkBlocks(Sounding, pos, count, sounding);
    const int mirrored = sMin(pos + count, RINGPAD) - pos;
    if (mirrored > 0)
        std::memcpy(Ring[RINGLEN + pos], Ring[pos], sizeof Ring[0] * static_cast<std::size_t>(mirrored));
}

FilterTables Paula::Tables() const
{
    return {&Ring[0][0], Taps, &PairTaps[0][0], PairStep, PairStep <= MAXQUADSTEP ? &QuadTaps[0][0] : nullptr};
}

namespace {

// Whether a voice sounds in a refill at all; the others only move on.
bool Sounds(const PaulaVoice& voice) { return voice.SampleData && voice.Volume > 0; }

std::uint32_t PeriodTicks(const PaulaVoice& voice)
{
    return voice.Period >= 1 ? static_cast<std::uint32_t>(voice.Period) : PaulaVoice::FULLCOUNT;
}

// Moves voice on by count ticks hold by hold, as its Render would, and
// writes the level of each hold into levels; tells whether any is not 0.
bool TakeHolds(PaulaVoice& voice, int count, float* levels, VoiceRun& run)
{
    const std::uint64_t span = static_cast<std::uint64_t>(count);
    std::uint64_t end = voice.Hold();
    run = {levels, static_cast<int>(sMin(end, span)), static_cast<int>(PeriodTicks(voice)),
           sMin(voice.Volume, PaulaVoice::VOLCYCLE), voice.VolPhase};
    float* level = levels;
    *level++ = voice.Level;
    bool sounding = voice.Level != 0.0f;
    while (end < span) {
        voice.Fetch();
        *level++ = voice.Level;
        sounding = sounding || voice.Level != 0.0f;
        end += voice.PeriodLeft;
    }
    voice.PeriodLeft = static_cast<std::uint32_t>(end - span);
    voice.VolPhase = (voice.VolPhase + count) & (PaulaVoice::VOLCYCLE - 1);
    return sounding;
}

}  // namespace

bool Paula::FitsTogether() const
{
    // The holds' levels have room for the fetches of periods from MINRUNPERIOD up.
    int sides[2] = {0, 0};
    for (int i = 0; i < Voiced(); i++)
        if (Sounds(Voices[i]) && (++sides[SideOf(i)] > MAXSIDEVOICES || PeriodTicks(Voices[i]) < MINRUNPERIOD))
            return false;
    return true;
}

bool Paula::FillRuns(int pos, int count)
{
    const RunFill together = LoopsOf(ActivePaulaKernel()).Runs;
    if (together && FitsTogether())
        return FillTogether(pos, count, together);
    return Voiced() == AMIGAVOICES ? FillPairs(pos, count) : FillVoices(pos, count);
}

bool Paula::FillPairs(int pos, int count)
{
    const PairFill fill = LoopsOf(ActivePaulaKernel()).Pairs;
    // In ring order: side 0 is voices 0 then 3, side 1 is voices 1 then 2.
    Voice* const order[AMIGAVOICES] = {&Voices[0], &Voices[3], &Voices[1], &Voices[2]};
    const std::uint64_t span = static_cast<std::uint64_t>(count);
    // Per voice, the tick of the span at which its held byte ends; the end of
    // the span for an idle voice, which neither sounds nor counts.
    std::uint64_t holdEnd[AMIGAVOICES];
    int volume[AMIGAVOICES];
    VoiceSlice slices[AMIGAVOICES];
    // A byte of 0 sounds like silence whatever the gate does, and silence
    // takes the fills' quick way.
    const auto slice = [&](int v) {
        const Voice& voice = *order[v];
        return VoiceSlice{voice.Level, voice.Level == 0.0f ? 0 : volume[v], slices[v].Phase};
    };
    for (int v = 0; v < AMIGAVOICES; v++) {
        Voice& voice = *order[v];
        holdEnd[v] = voice.SampleData ? voice.Hold() : span;
        volume[v] = voice.SampleData ? sClamp(voice.Volume, 0, Voice::VOLCYCLE) : 0;
        slices[v].Phase = voice.VolPhase;
        slices[v] = slice(v);
    }
    // Stretches end where a playing voice fetches its next byte; the gate
    // phases all move on with the ticks.
    bool sounding = false;
    for (std::uint64_t done = 0; done < span;) {
        std::uint64_t end = span;
        for (std::uint64_t e : holdEnd)
            end = sMin(end, e);
        // The fill may write on into the next stretch, which then writes over it.
        fill(Ring[pos + done], static_cast<int>(end - done), static_cast<int>(span - done), slices);
        for (const VoiceSlice& s : slices)
            sounding = sounding || s.Volume != 0;
        for (int v = 0; v < AMIGAVOICES; v++) {
            Voice& voice = *order[v];
            if (!voice.SampleData)
                continue;
            slices[v].Phase = (slices[v].Phase + static_cast<int>(end - done)) & (Voice::VOLCYCLE - 1);
            if (holdEnd[v] == end && end < span) {
                voice.Fetch();
                holdEnd[v] = end + voice.PeriodLeft;
                slices[v] = slice(v);
            }
        }
        done = end;
    }
    for (int v = 0; v < AMIGAVOICES; v++) {
        Voice& voice = *order[v];
        if (voice.SampleData) {
            voice.PeriodLeft = static_cast<std::uint32_t>(holdEnd[v] - span);
            voice.VolPhase = slices[v].Phase;
        }
    }
    return sounding;
}

bool Paula::FillVoices(int pos, int count)
{
    const KernelLoops loops = LoopsOf(ActivePaulaKernel());
    sZeroMem(Span[0], count * static_cast<int>(sizeof(float)));
    sZeroMem(Span[1], count * static_cast<int>(sizeof(float)));
    // Voice by voice, hold by hold, as the voices' own Render adds: a hold
    // that sounds nothing (volume 0, a byte of 0) adds nothing, and idle
    // voices neither sound nor count.
    const int voiced = Voiced();
    bool sounding = false;
    for (int i = 0; i < voiced; i++) {
        Voice& voice = Voices[i];
        if (!voice.SampleData)
            continue;
        float* const side = Span[SideOf(i)];
        const int volume = sClamp(voice.Volume, 0, Voice::VOLCYCLE);
        const int phase = voice.VolPhase;
        for (int t = 0; t < count;) {
            const std::uint32_t left = voice.Hold();
            const int n = static_cast<int>(sMin<std::uint64_t>(left, static_cast<std::uint64_t>(count - t)));
            if (volume != 0 && voice.Level != 0.0f) {
                loops.Add(side + t, n, VoiceSlice{voice.Level, volume, (phase + t) & (Voice::VOLCYCLE - 1)});
                sounding = true;
            }
            voice.PeriodLeft = left - static_cast<std::uint32_t>(n);
            t += n;
        }
        voice.VolPhase = (phase + count) & (Voice::VOLCYCLE - 1);
    }
    loops.Weave(Ring[pos], Span[0], Span[1], count, SideScale());
    return sounding;
}

bool Paula::FillTogether(int pos, int count, RunFill fill)
{
    // Side by side in voice order, side 0's first; a voice that does not
    // sound adds nothing, and only its counters move.
    VoiceRun runs[2 * MAXSIDEVOICES];
    int sides[2] = {0, 0};
    int slot = 0;
    bool sounding = false;
    const int voiced = Voiced();
    for (int side = 0; side < 2; side++) {
        for (int i = 0; i < voiced; i++) {
            Voice& voice = Voices[i];
            if (SideOf(i) != side)
                continue;
            if (Sounds(voice)) {
                sounding = TakeHolds(voice, count, HoldLevels[slot], runs[slot]) || sounding;
                slot++;
                sides[side]++;
            } else {
                voice.Skip(static_cast<std::uint32_t>(count));
            }
        }
    }
    fill(Ring[pos], count, runs, sides[0], sides[1], SideScale());
    return sounding;
}

bool Paula::FillTicks(int pos, int count)
{
    sZeroMem(Span[0], count * static_cast<int>(sizeof(float)));
    sZeroMem(Span[1], count * static_cast<int>(sizeof(float)));
    // Each voice adds its whole span into its side before the next one starts.
    const int voiced = Voiced();
    for (int i = 0; i < voiced; i++)
        Voices[i].Render(Span[SideOf(i)], count);
    const float scale = SideScale();
    bool sounding = false;
    for (int i = 0; i < count; i++) {
        Ring[pos + i][0] = scale == 1.0f ? Span[0][i] : Span[0][i] * scale;
        Ring[pos + i][1] = scale == 1.0f ? Span[1][i] : Span[1][i] * scale;
        sounding = sounding || Span[0][i] != 0.0f || Span[1][i] != 0.0f;
    }
    return sounding;
}

void Paula::Calc(VoiceSteps steps)
{
    const int total = (ReadPos - HISTORY - WritePos) & RINGMASK;
    int first = sMin(total, RINGLEN - WritePos);
    // The steps engine keeps no ring: its refill is one stretch of ticks
    // wherever the ring would wrap, so each voice takes one track, not two.
    if (Engine == PaulaEngine::Steps) {
        WritePos = first < total ? total - first : WritePos + first;
        if (total > 0) {
            LogRuns(total);
            ScatterRefill();
        }
        return;
    }
    CalcFrag(WritePos, first, steps);
    if (first < total) {
        WritePos = 0;
        first = total - first;
        CalcFrag(0, first, steps);
    }
    WritePos += first;
}

void Paula::SkipRefill()
{
    // Calc's total, rendered in one piece: a voice's ticks do not depend on
    // where the ring wraps.
    const int total = (ReadPos - HISTORY - WritePos) & RINGMASK;
    for (int i = 0; i < Voiced(); i++)
        Voices[i].Skip(static_cast<std::uint32_t>(total));
    Steps.Skip(total);
    WritePos += total;
    if (WritePos > RINGLEN)
        WritePos -= RINGLEN;
}

void Paula::Pass(int frames, bool writeRing)
{
    // The most internal ticks one frame moves the read position on.
    const int frameTicks = static_cast<int>(Step) + 1;
    while (frames > 0) {
        if (RefillDue()) {
            if (writeRing)
                Calc();
            else
                SkipRefill();
        }
        // Frames before which no refill can fall due: while the lead stays
        // at HISTORY or more.
        const int lead = (WritePos - ReadPos) & RINGMASK;
        const int n = sMin(frames, sMax(1, (lead - HISTORY) / frameTicks + 1));
        AdvanceBy(n);
        frames -= n;
    }
}

void Paula::AdvanceBy(int frames)
{
    const float unit = std::ldexp(1.0f, StepBits);
    const auto whole = [&] {
        const float units = ReadFrac * unit;
        return StepUnits != 0 && ReadFrac >= 0.0f && ReadFrac < 1.0f && units == std::floor(units);
    };
    // One frame from any fraction in 0 .. 1 makes it whole.
    for (; frames > 0 && !whole(); frames--)
        AdvanceQuickly();
    if (frames == 0)
        return;
    const std::int64_t units = static_cast<std::int64_t>(ReadFrac * unit) + frames * StepUnits;
    ReadPos = static_cast<std::int32_t>((ReadPos + (units >> StepBits)) & RINGMASK);
    ReadFrac = static_cast<float>(units & ((std::int64_t{1} << StepBits) - 1)) / unit;
}

void Paula::LogRuns(int count)
{
    Steps.BeginRefill(count);
    const int voiced = Voiced();
    for (int i = 0; i < voiced; i++) {
        Voice& voice = Voices[i];
        if (!voice.SampleData) {
            Steps.Silent(i);
            continue;
        }
        int t = 0;
        // A phase outside the cycle (which no player sets) is back in it
        // after one tick, taken as the voice's own Render takes it.
        if (voice.VolPhase < 0 || voice.VolPhase >= Voice::VOLCYCLE) {
            voice.Hold();
            Steps.BeginTrack(0, Voice::VOLCYCLE, 0, SideOf(i), i);
            Steps.Level(0, voice.VolPhase < voice.Volume ? voice.Level : 0.0f);
            Steps.EndTrack(1);
            voice.VolPhase = (voice.VolPhase + 1) & (Voice::VOLCYCLE - 1);
            voice.PeriodLeft--;
            t = 1;
        }
        // Hold by hold, as FillVoices goes.
        const int volume = sClamp(voice.Volume, 0, Voice::VOLCYCLE);
        const int first = t;
        const int phase = voice.VolPhase;
        if (volume > 0)
            Steps.BeginTrack(first, volume, phase, SideOf(i), i);
        else if (first == 0)
            Steps.Silent(i);
        if (volume > 0) {
            StepLog::TrackEdges edges = Steps.Writer();
            voice.Walk(count - t, [&](int at, float level) { edges.Level(first + at, level); });
            Steps.Wrote(edges);
            Steps.EndTrack(count);
        } else {
            voice.Skip(static_cast<std::uint32_t>(count - t));
        }
        voice.VolPhase = (phase + count - first) & (Voice::VOLCYCLE - 1);
    }
    for (int i = voiced; i < StepLog::VOICES; i++)
        Steps.Silent(i);
    Steps.EndRefill();
}

void Paula::ScatterRefill()
{
    StepFrames& ahead = Steps.Ahead;
    // The refill ends a ring's length after the window of the frame that
    // comes next (Calc), where the frames ahead must begin.
    const std::uint32_t start = TickOfEntry(WritePos);
    ahead.Drop(start);
    std::int64_t first = Steps.RefillCount - 1;
    if (!ahead.FollowsOn(start, ReadFrac, Step, StepTaps.Build, first)) {
        ahead.Restart(start, ReadPos, ReadFrac, Step, StepTaps.Build);
        first = Steps.FirstRefill(start);
    }
    // On to the first frame whose window starts after the refill's last
    // tick, as Render's frames step: by whole units of the step where they
    // are exact (AdvanceBy), each frame apart from the last, else frame by frame.
    std::uint32_t tick = ahead.NextStart;
    std::int32_t pos = ahead.NextPos;
    float frac = ahead.NextFrac;
    const float unit = std::ldexp(1.0f, StepBits);
    const auto more = [&] {
        return ahead.Head == ahead.Tail || static_cast<std::int32_t>(ahead.Start[ahead.Tail - 1] - Steps.Ticks) < 0;
    };
    const float units = frac * unit;
    if (StepUnits != 0 && frac >= 0.0f && frac < 1.0f && units == std::floor(units)) {
        std::int64_t u = static_cast<std::int64_t>(units);
        const std::int64_t mask = (std::int64_t{1} << StepBits) - 1;
        while (more()) {
            if (!ahead.Append(tick, frac))
                return;
            u += StepUnits;
            const std::int32_t ticks = static_cast<std::int32_t>(u >> StepBits);
            u &= mask;
            tick += static_cast<std::uint32_t>(ticks);
            pos = (pos + ticks) & RINGMASK;
            frac = static_cast<float>(u) / unit;
        }
    } else {
        while (more()) {
            if (!ahead.Append(tick, frac))
                return;
            const std::int32_t from = pos;
            StepReadQuickly(pos, frac, Step);
            tick += static_cast<std::uint32_t>((pos - from) & RINGMASK);
        }
    }
    ahead.NextStart = tick;
    ahead.NextPos = pos;
    ahead.NextFrac = frac;
    Steps.Scatter(StepTaps, first, ActivePaulaKernel());
}

namespace {

// What RenderSteps and RenderStepsPlain share: frames in batches between
// refills, each frame's sums from sum(start, scale, sums) for its window from tick start.
template <typename Sum>
void MixSteps(Paula& chip, float* out, int frames, Sum sum)
{
    const Gains gains = MixGains(chip.Separation, chip.MasterVolume);
    const double scale = chip.SideScale();
    while (frames > 0) {
        if (chip.RefillDue())
            chip.Calc();
        int n = 0;
        do {
            float s[4];
            sum(chip.TickOfEntry(chip.WindowStart()), scale, s);
            MixFrame(s[0], s[1], s[2], s[3], chip.ReadFrac, gains, out);
            out += 2;
            chip.AdvanceQuickly();
            n++;
        } while (n < frames && !chip.RefillDue());
        frames -= n;
    }
}

}  // namespace

void Paula::RenderSteps(float* out, int frames)
{
    const Gains gains = MixGains(Separation, MasterVolume);
    const double scale = SideScale();
    StepFrames& ahead = Steps.Ahead;
    while (frames > 0) {
        if (RefillDue())
            Calc();
        const std::uint32_t start = TickOfEntry(WindowStart());
        if (!ahead.Ready(Steps.RefillCount, StepTaps.Build) || ahead.Head == ahead.Tail || ahead.Start[ahead.Head] != start) {
            // Frame by frame from the log, up to the next refill.
            MixSteps(*this, out, 1, [this](std::uint32_t s, double sc, float* sums) { Steps.Take(StepTaps, s, sc, sums); });
            out += 2;
            frames--;
            continue;
        }
        // The frames ahead are those the read position reaches, with their
        // fractions, until the lead falls below HISTORY (RefillDue, in ticks).
        int n = 0;
        do {
            const int slot = ahead.Head++;
            float s[4];
            Steps.Stored(slot, scale, s);
            MixFrame(s[0], s[1], s[2], s[3], ahead.Frac[slot], gains, out);
            out += 2;
            n++;
        } while (n < frames && ahead.Head < ahead.Tail &&
                 ((Steps.Ticks - ahead.Start[ahead.Head] - HISTORY) & RINGMASK) >= static_cast<std::uint32_t>(HISTORY));
        // The read position at the next frame.
        const bool waits = ahead.Head < ahead.Tail;
        const std::uint32_t next = waits ? ahead.Start[ahead.Head] : ahead.NextStart;
        ReadPos = (EntryOfTick(next) + HISTORY) & RINGMASK;
        ReadFrac = waits ? ahead.Frac[ahead.Head] : ahead.NextFrac;
        frames -= n;
    }
}

void Paula::RenderStepsPlain(float* out, int frames)
{
    MixSteps(*this, out, frames, [this](std::uint32_t start, double scale, float* sums) {
        Steps.Sums(StepTaps, start, scale, sums);
    });
}

void Paula::Render(float* out, int frames)
{
    if (Engine == PaulaEngine::Steps) {
        RenderSteps(out, frames);
        return;
    }
    const PaulaKernel kernel = ActivePaulaKernel();
    if (kernel == PaulaKernel::Plain) {
        RenderPlain(out, frames);
        return;
    }
    const FilterSums filter = LoopsOf(kernel).Sums;
    const FilterTables tables = Tables();
    const Gains gains = MixGains(Separation, MasterVolume);
    // Frames between two refills read rings that do not change, so they are
    // filtered together once their read positions are known.
    int starts[MAXBATCH];
    float fracs[MAXBATCH];
    float sums[4 * MAXBATCH];
    while (frames > 0) {
        if (RefillDue())
            Calc();
        int n = 0;
        do {
            starts[n] = WindowStart();
            fracs[n] = ReadFrac;
            AdvanceQuickly();
            n++;
        } while (n < frames && n < MAXBATCH && !RefillDue());
        FilterLoud(filter, tables, starts, n, sums);
        for (int i = 0; i < n; i++) {
            const float* s = &sums[4 * i];
            MixFrame(s[0], s[1], s[2], s[3], fracs[i], gains, out);
            out += 2;
        }
        frames -= n;
    }
}

void Paula::FilterLoud(FilterSums filter, const FilterTables& tables, const int* starts, int frames, float* sums) const
{
    int quiet = 0;
    for (int i = 0; i < frames; i++)
        quiet += WindowQuiet(starts[i]);
    if (quiet == 0) {
        filter(tables, starts, frames, sums);
        return;
    }
    // The loud frames alone, in order, then their sums back in place and +0.0 for the rest.
    int loud[MAXBATCH], loudStarts[MAXBATCH];
    float loudSums[4 * MAXBATCH];
    int count = 0;
    for (int i = 0; i < frames; i++)
        if (!WindowQuiet(starts[i])) {
            loud[count] = i;
            loudStarts[count++] = starts[i];
        }
    if (count > 0)
        filter(tables, loudStarts, count, loudSums);
    std::fill(sums, sums + 4 * frames, 0.0f);
    for (int k = 0; k < count; k++)
        std::copy(loudSums + 4 * k, loudSums + 4 * k + 4, sums + 4 * loud[k]);
}

void Paula::RenderPlain(float* out, int frames)
{
    if (frames <= 0)
        return;
    const Gains gains = MixGains(Separation, MasterVolume);
    for (int f = 0; f < frames; f++) {
        if (RefillDue())
            Calc(VoiceSteps::Ticks);

        const int s = WindowStart();
        float a0 = 0.0f, a1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
        for (int j = FIRSTTAP; j <= LASTTAP; j++) {
            const int p = (s + j - 1) & RINGMASK;
            const int q = (s + j) & RINGMASK;
            a0 += Ring[p][0] * Taps[j];
            b0 += Ring[p][1] * Taps[j];
            a1 += Ring[q][0] * Taps[j];
            b1 += Ring[q][1] * Taps[j];
        }
        MixFrame(a0, b0, a1, b1, ReadFrac, gains, out);
        out += 2;
        Advance();
    }
}
