#include "paula/paula.h"

#include <cstring>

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

}  // namespace

Paula::Paula()
{
    MakeTaps(Taps);
    MakePairTaps(Taps, &PairTaps[0][0]);
    sZeroMem(Ring, sizeof Ring);
    sZeroMem(Span, sizeof Span);
    ReadPos = 0;
    ReadFrac = 0.0f;
    // Entries below the first write position count as rendered silence.
    WritePos = HISTORY - 1;
    MasterVolume = 0.66f;
    Separation = 0.5f;
}

static_assert(MAXVOICES / 2 <= MAXSIDEVOICES, "a side holds half of the voices");

void Paula::CalcFrag(int pos, int count, VoiceSteps steps)
{
    if (count <= 0)
        return;
    // The gate's stretches exist only for phases within the cycle; a voice
    // outside it is brought back by the plain steps.
    const int voiced = Voiced();
    for (int i = 0; i < voiced; i++) {
        const Voice& v = Voices[i];
        if (v.SampleData && (v.VolPhase < 0 || v.VolPhase >= Voice::VOLCYCLE))
            steps = VoiceSteps::Ticks;
    }
    if (steps == VoiceSteps::Runs)
        FillRuns(pos, count);
    else
        FillTicks(pos, count);
    const int mirrored = sMin(pos + count, RINGPAD) - pos;
    if (mirrored > 0)
        std::memcpy(Ring[RINGLEN + pos], Ring[pos], sizeof Ring[0] * static_cast<std::size_t>(mirrored));
}

namespace {

// The run-by-run refill, for the chip's four voices each in its own slot
// (AMIGA; idle ones among them, silent), or for the voices that play among
// any number: the four-voice form keeps its loops of a fixed length.
template <bool AMIGA>
void FillStretches(Paula& chip, int pos, int count)
{
    using Voice = Paula::Voice;
    const KernelLoops loops = LoopsOf(ActivePaulaKernel());
    constexpr int SLOTS = AMIGA ? AMIGAVOICES : MAXVOICES;
    // In ring order: side 0's voices in voice order, then side 1's.
    Voice* playing[SLOTS];
    int players = 0, leftPlayers = 0;
    if constexpr (AMIGA) {
        const int order[AMIGAVOICES] = {0, 3, 1, 2};
        for (int i : order)
            playing[players++] = &chip.Voices[i];
        leftPlayers = 2;
    } else {
        const int voiced = chip.Voiced();
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < voiced; i++)
                if (Paula::SideOf(i) == side && chip.Voices[i].SampleData) {
                    playing[players++] = &chip.Voices[i];
                    leftPlayers += side == 0;
                }
    }
    const std::uint64_t span = static_cast<std::uint64_t>(count);
    // Per voice, the tick of the span at which its held byte ends; the end of
    // the span for an idle voice, which neither sounds nor counts.
    std::uint64_t holdEnd[SLOTS];
    int volume[SLOTS];
    VoiceSlice slices[SLOTS];
    // A byte of 0 sounds like silence whatever the gate does; the fills
    // leave out the voices that are silent over a stretch.
    const auto slice = [&](int p) {
        const float level = playing[p]->Level;
        return VoiceSlice{level, level == 0.0f ? 0 : volume[p], slices[p].Phase};
    };
    for (int p = 0; p < players; p++) {
        Voice& voice = *playing[p];
        holdEnd[p] = voice.SampleData ? voice.Hold() : span;
        volume[p] = voice.SampleData ? sClamp(voice.Volume, 0, Voice::VOLCYCLE) : 0;
        slices[p].Phase = voice.VolPhase;
        slices[p] = slice(p);
    }
    const RingVoices sounding = {slices, {leftPlayers, players - leftPlayers}, chip.SideScale()};
    // Stretches end where a playing voice fetches its next byte; the gate
    // phases all move on with the ticks.
    for (std::uint64_t done = 0; done < span;) {
        std::uint64_t end = span;
        for (int p = 0; p < players; p++)
            end = sMin(end, holdEnd[p]);
        // The fill may write on into the next stretch, which then writes over it.
        float* const entry = chip.Ring[pos + done];
        if constexpr (AMIGA)
            loops.Pairs(entry, static_cast<int>(end - done), static_cast<int>(span - done), slices);
        else
            loops.Fill(entry, static_cast<int>(end - done), static_cast<int>(span - done), sounding);
        for (int p = 0; p < players; p++) {
            slices[p].Phase = (slices[p].Phase + static_cast<int>(end - done)) & (Voice::VOLCYCLE - 1);
            if (holdEnd[p] == end && end < span) {
                playing[p]->Fetch();
                holdEnd[p] = end + playing[p]->PeriodLeft;
                slices[p] = slice(p);
            }
        }
        done = end;
    }
    for (int p = 0; p < players; p++) {
        Voice& voice = *playing[p];
        if (voice.SampleData) {
            voice.PeriodLeft = static_cast<std::uint32_t>(holdEnd[p] - span);
            voice.VolPhase = slices[p].Phase;
        }
    }
}

}  // namespace

void Paula::FillRuns(int pos, int count)
{
    if (Voiced() == AMIGAVOICES)
        FillStretches<true>(*this, pos, count);
    else
        FillStretches<false>(*this, pos, count);
}

void Paula::FillTicks(int pos, int count)
{
    sZeroMem(Span[0], count * static_cast<int>(sizeof(float)));
    sZeroMem(Span[1], count * static_cast<int>(sizeof(float)));
    // Each voice adds its whole span into its side before the next one starts.
    const int voiced = Voiced();
    for (int i = 0; i < voiced; i++)
        Voices[i].Render(Span[SideOf(i)], count);
    const float scale = SideScale();
    if (scale == 1.0f) {
        for (int i = 0; i < count; i++) {
            Ring[pos + i][0] = Span[0][i];
            Ring[pos + i][1] = Span[1][i];
        }
        return;
    }
    for (int i = 0; i < count; i++) {
        Ring[pos + i][0] = Span[0][i] * scale;
        Ring[pos + i][1] = Span[1][i] * scale;
    }
}

void Paula::Calc(VoiceSteps steps)
{
    const int total = (ReadPos - HISTORY - WritePos) & RINGMASK;
    int first = sMin(total, RINGLEN - WritePos);
    CalcFrag(WritePos, first, steps);
    if (first < total) {
        WritePos = 0;
        first = total - first;
        CalcFrag(0, first, steps);
    }
    WritePos += first;
}

void Paula::Render(float* out, int frames)
{
    const PaulaKernel kernel = ActivePaulaKernel();
    if (kernel == PaulaKernel::Plain) {
        RenderPlain(out, frames);
        return;
    }
    const FilterSums filter = LoopsOf(kernel).Sums;
    const FilterTables tables = {&Ring[0][0], Taps, &PairTaps[0][0]};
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
        filter(tables, starts, n, sums);
        for (int i = 0; i < n; i++) {
            const float* s = &sums[4 * i];
            MixFrame(s[0], s[1], s[2], s[3], fracs[i], gains, out);
            out += 2;
        }
        frames -= n;
    }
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
