// The fast paths of the chip model against its plain form, bit for bit: the
// filter kernels and the ring fills on their own, whole chips on busy
// signals, and real modules through the player.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "paula/kernel.h"
#include "paula/kernels.h"
#include "paula/paula.h"
#include "tests/chip_support.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

// The index of the first float in which two outputs differ in any bit, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        if (Bits(a[i]) != Bits(b[i]))
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// The batched kernels this CPU runs.
std::vector<PaulaKernel> FastKernels()
{
    std::vector<PaulaKernel> kernels;
    for (PaulaKernel k : PAULAKERNELS)
        if (k != PaulaKernel::Plain && PaulaKernelRuns(k))
            kernels.push_back(k);
    return kernels;
}

// Every kernel this CPU runs at every one of RATES.
std::vector<std::pair<Rates, PaulaKernel>> RatesAndKernels()
{
    std::vector<std::pair<Rates, PaulaKernel>> all;
    for (const Rates& rates : RATES)
        for (PaulaKernel kernel : FastKernels())
            all.emplace_back(rates, kernel);
    return all;
}

// Makes Paula::Render use one kernel while it lives.
struct KernelScope {
    explicit KernelScope(PaulaKernel kernel) { EXPECT_TRUE(SelectPaulaKernel(kernel)); }
    ~KernelScope() { SelectPaulaKernel(BestPaulaKernel()); }
};

auto VoiceFields(const PaulaVoice& v)
{
    return std::make_tuple(v.SamplePos, v.VolPhase, v.PeriodLeft, Bits(v.Level), v.SampleData, v.SampleLen,
                           v.QueueData, v.QueueLen, v.Period, v.Volume);
}

// Everything a render leaves behind, ring entries included.
void ExpectSameState(const Paula& got, const Paula& want)
{
    EXPECT_EQ(std::make_tuple(got.WritePos, got.ReadPos, Bits(got.ReadFrac)),
              std::make_tuple(want.WritePos, want.ReadPos, Bits(want.ReadFrac)));
    EXPECT_EQ(got.VoiceCount, want.VoiceCount);
    for (int v = 0; v < MAXVOICES; v++)
        EXPECT_EQ(VoiceFields(got.Voices[v]), VoiceFields(want.Voices[v])) << "voice " << v;
    EXPECT_EQ(std::memcmp(got.Ring, want.Ring, sizeof got.Ring), 0) << "ring entries differ";
}

// --- The filter kernels alone ------------------------------------------------

// Ring entries of any value, the copy after the end included.
std::unique_ptr<Paula> NoisyRing(std::uint32_t seed)
{
    auto chip = std::make_unique<Paula>();
    Random r{seed};
    for (int i = 0; i < RINGLEN; i++)
        for (float& side : chip->Ring[i])
            side = r.Sample();
    std::memcpy(chip->Ring[RINGLEN], chip->Ring[0], sizeof chip->Ring[0] * RINGPAD);
    return chip;
}

// The four sums of one frame as the plain form writes them, masking every index.
void PlainSums(const Paula& chip, int start, float* sums)
{
    float a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f;
    for (int j = FIRSTTAP; j <= LASTTAP; j++) {
        const int p = (start + j - 1) & RINGMASK;
        const int q = (start + j) & RINGMASK;
        a0 += chip.Ring[p][0] * chip.Taps[j];
        b0 += chip.Ring[p][1] * chip.Taps[j];
        a1 += chip.Ring[q][0] * chip.Taps[j];
        b1 += chip.Ring[q][1] * chip.Taps[j];
    }
    sums[0] = a0;
    sums[1] = b0;
    sums[2] = a1;
    sums[3] = b1;
}

// Window starts of one batch: the first, then steps cycling through a pattern.
struct StartPattern {
    const char* Name;
    int Frames;
    int First;
    std::vector<int> Steps;  // 0 = the read step (77.9 ticks by default), as Render makes them; -1 = the pair step
};

std::vector<int> Starts(const StartPattern& p, float frac, const Paula& chip)
{
    std::vector<int> starts;
    int pos = p.First;
    for (int f = 0; f < p.Frames; f++) {
        starts.push_back(pos & RINGMASK);
        int step = p.Steps[f % p.Steps.size()];
        if (step < 0)
            step = chip.PairStep;
        if (step == 0) {
            frac += chip.Step;
            step = static_cast<int>(frac);
            frac -= static_cast<float>(step);
        }
        pos += step;
    }
    return starts;
}

TEST(PaulaFastFilter, TheWidestKernelIsProvenWhereTheCpuHasIt)
{
    // The tables above cover every kernel this CPU runs; say which is left out.
    if (!PaulaKernelRuns(PaulaKernel::Avx512))
        GTEST_SKIP() << "this CPU has no AVX-512: the sixteen-lane filter is not proven here";
    EXPECT_EQ(BestPaulaKernel(), PaulaKernel::Avx512);
}

TEST(PaulaFastFilter, EveryKernelGivesThePlainSumsForAnyBatch)
{
    const StartPattern patterns[] = {
        {"a refill's 40 frames", 40, 1000, {0}},
        {"across the end of the ring", 40, 3100, {0}},
        {"a pair across the end", 2, RINGMASK - 40, {-1}},
        {"the last start of all", 3, RINGMASK, {-1, 5}},
        {"one frame", 1, 17, {0}},
        {"all paired", MAXBATCH, 9, {-1}},
        {"none paired", MAXBATCH, 4000, {PAIRSTEP - 1}},
        {"pairs and singles mixed", 33, 2222, {-1, PAIRSTEP + 1, -1, PAIRSTEP - 1, 3}},
        {"the same start again", 12, 511, {0, -1}},
        {"far apart", 9, 70, {1500}},
        {"fours and a pair across the end", 10, RINGMASK - 300, {-1}},
        {"fours broken every third", 40, 123, {-1, -1, PAIRSTEP + 1}},
    };
    for (const auto& [rates, kernel] : RatesAndKernels()) {
        const auto chip = NoisyRing(7);
        chip->SetRates(rates.Clock, rates.Rate);
        const FilterTables tables = chip->Tables();
        for (const StartPattern& p : patterns) {
            SCOPED_TRACE(std::string(PaulaKernelName(kernel)) + ", " + rates.Name + ", " + p.Name);
            const std::vector<int> starts = Starts(p, 0.33f, *chip);
            std::vector<float> got(4 * starts.size()), want(4 * starts.size());
            LoopsOf(kernel).Sums(tables, starts.data(), static_cast<int>(starts.size()), got.data());
            for (std::size_t f = 0; f < starts.size(); f++)
                PlainSums(*chip, starts[f], &want[4 * f]);
            const long diff = FirstDifference(got, want);
            EXPECT_EQ(diff, -1) << "frame " << diff / 4 << " (start " << starts[diff < 0 ? 0 : diff / 4] << "), sum "
                                << diff % 4;
        }
    }
}

TEST(PaulaFastFilter, EveryBatchSizeFromEveryPhaseOfACacheLine)
{
    // Batches of 1 .. MAXBATCH frames, most of them sharing a register, from
    // starts at every entry of a cache line and next to the end of the ring:
    // every size of group, full and with an unpaired frame.
    const auto chip = NoisyRing(11);
    const FilterTables tables = chip->Tables();
    for (PaulaKernel kernel : FastKernels()) {
        for (int frames = 1; frames <= MAXBATCH; frames++) {
            for (int first : {0, 1, 2, 3, 4, 5, 6, 7, RINGMASK - 3, RINGMASK}) {
                // Every third step one short, so that pairs start at every phase.
                std::vector<int> starts;
                for (int f = 0, pos = first; f < frames; f++, pos += f % 3 ? chip->PairStep : chip->PairStep - 1)
                    starts.push_back(pos & RINGMASK);
                std::vector<float> got(4 * frames), want(4 * frames);
                LoopsOf(kernel).Sums(tables, starts.data(), frames, got.data());
                for (int f = 0; f < frames; f++)
                    PlainSums(*chip, starts[f], &want[4 * f]);
                const long diff = FirstDifference(got, want);
                ASSERT_EQ(diff, -1) << PaulaKernelName(kernel) << ": " << frames << " frames from " << first
                                    << ", frame " << diff / 4 << ", sum " << diff % 4;
            }
        }
    }
}

// --- The ring fills alone ----------------------------------------------------

// What a voice's own tick-by-tick Render adds into out for a slice: one
// byte held with the slice's volume and phase.
void PlainAdd(const VoiceSlice& s, float* out, int count)
{
    const std::int8_t byte = static_cast<std::int8_t>(static_cast<int>(s.Level * 128.0f));
    PaulaVoice voice;
    voice.Trigger(&byte, 1, 1, 0);
    voice.Period = count + 1;
    voice.Volume = s.Volume;
    voice.VolPhase = s.Phase;
    voice.Render(out, count);
}

// A slice of any level, with volumes at and next to the ends often and the
// rest of the cycle now and then.
VoiceSlice AnySlice(Random& r)
{
    static const int VOLUMES[] = {0, 1, 63, 64};
    const int volume = r.Below(3) == 0 ? r.Below(65) : VOLUMES[r.Below(4)];
    return {PaulaVoice::ByteLevel(static_cast<std::int8_t>(r.Below(256) - 128)), volume, r.Below(64)};
}

constexpr float GUARD = 8.0f;  // no fill writes this; it marks entries past the count

TEST(PaulaFastFill, EveryKernelFillsFourVoicesAsTheyAddIntoClearedEntries)
{
    Random r{99};
    for (PaulaKernel kernel : FastKernels()) {
        SCOPED_TRACE(PaulaKernelName(kernel));
        for (int round = 0; round < 400; round++) {
            VoiceSlice slots[4];
            for (VoiceSlice& s : slots)
                s = AnySlice(r);
            // Past count the fill may write up to room, and never further.
            const int count = round < 40 ? round : r.Below(300);
            const int room = count + (round % 2 ? r.Below(20) : 0);
            std::vector<float> got(2 * room + 16, GUARD);
            LoopsOf(kernel).Pairs(got.data(), count, room, slots);
            std::vector<float> sides[2] = {std::vector<float>(count, 0.0f), std::vector<float>(count, 0.0f)};
            for (int v = 0; v < 4; v++)
                PlainAdd(slots[v], sides[v / 2].data(), count);
            std::vector<float> want;
            for (int k = 0; k < count; k++) {
                want.push_back(sides[0][k]);
                want.push_back(sides[1][k]);
            }
            for (int i = 2 * count; i < 2 * room; i++)
                want.push_back(got[i]);
            want.resize(got.size(), GUARD);
            const long diff = FirstDifference(got, want);
            ASSERT_EQ(diff, -1) << "round " << round << ", count " << count << ", room " << room << ", entry "
                                << diff / 2 << " side " << diff % 2;
        }
    }
}

// Voice by voice into a side of any sums, then woven with and without the
// scale of a chip of more than four voices.
TEST(PaulaFastFill, EveryKernelAddsVoicesAndWeavesSidesAsThePlainForm)
{
    Random r{1234};
    for (PaulaKernel kernel : FastKernels()) {
        SCOPED_TRACE(PaulaKernelName(kernel));
        for (int round = 0; round < 600; round++) {
            const int count = round < 40 ? round : r.Below(400);
            std::vector<float> sides[2];
            for (std::vector<float>& side : sides) {
                side.assign(count + 16, GUARD);
                for (int k = 0; k < count; k++)
                    side[k] = round % 3 ? r.Sample() : 0.0f;
            }
            std::vector<float> want[2] = {sides[0], sides[1]};
            for (int v = 0; v < 1 + r.Below(16); v++) {
                const VoiceSlice s = AnySlice(r);
                const int side = r.Below(2);
                LoopsOf(kernel).Add(sides[side].data(), count, s);
                PlainAdd(s, want[side].data(), count);
            }
            for (int side = 0; side < 2; side++) {
                const long diff = FirstDifference(sides[side], want[side]);
                ASSERT_EQ(diff, -1) << "round " << round << ", count " << count << ", side " << side << ", tick " << diff;
            }
            const float scale = round % 2 ? 1.0f : 4.0f / static_cast<float>(5 + r.Below(MAXVOICES - 4));
            std::vector<float> got(2 * count + 16, GUARD), woven(2 * count + 16, GUARD);
            LoopsOf(kernel).Weave(got.data(), sides[0].data(), sides[1].data(), count, scale);
            for (int k = 0; k < count; k++)
                for (int side = 0; side < 2; side++)
                    woven[2 * k + side] = scale == 1.0f ? sides[side][k] : sides[side][k] * scale;
            const long diff = FirstDifference(got, woven);
            ASSERT_EQ(diff, -1) << "round " << round << ", weave, entry " << diff / 2;
        }
    }
}

// The kernels that fill many voices at once.
std::vector<PaulaKernel> RunFillKernels()
{
    std::vector<PaulaKernel> kernels;
    for (PaulaKernel k : FastKernels())
        if (LoopsOf(k).Runs)
            kernels.push_back(k);
    return kernels;
}

// Up to four voices a side over a refill, hold by hold, against each voice
// added into its cleared side as its own Render adds and the sides woven:
// holds ending anywhere in a vector, one every MINRUNPERIOD ticks, one
// lasting the refill; every count of voices a side, counts around the
// vector widths, with and without a scale.
TEST(PaulaFastFill, EveryKernelFillsManyVoicesAtOnceAsOneByOne)
{
    const std::vector<PaulaKernel> kernels = RunFillKernels();
    if (kernels.empty())
        GTEST_SKIP() << "no kernel of this CPU fills many voices at once";
    static const int PERIODS[] = {MINRUNPERIOD, MINRUNPERIOD + 1, 15, 16, 17, 113, 428, 65536};
    Random r{4321};
    for (PaulaKernel kernel : kernels) {
        SCOPED_TRACE(PaulaKernelName(kernel));
        for (int round = 0; round < 500; round++) {
            const int sides[2] = {round % 5, (round / 5) % 5};
            const int count = round < 48 ? round : r.Below(round % 7 ? 700 : 4097);
            const float scale = round % 3 ? 4.0f / static_cast<float>(5 + r.Below(4)) : 1.0f;
            std::vector<VoiceRun> runs;
            std::vector<std::vector<float>> levels(sides[0] + sides[1]);
            std::vector<float> want[2] = {std::vector<float>(count, 0.0f), std::vector<float>(count, 0.0f)};
            for (int v = 0; v < sides[0] + sides[1]; v++) {
                VoiceRun run{};
                run.Period = PERIODS[r.Below(8)];
                run.FirstEnd = count == 0 ? 0 : 1 + r.Below(r.Below(4) == 0 ? count : sMin(count, run.Period));
                run.Volume = r.Below(2) ? 64 : 1 + r.Below(64);
                run.Phase = r.Below(64);
                // Every run has its first hold, even over no ticks.
                for (int start = 0, end = run.FirstEnd; start < count || start == 0; start = end, end += run.Period) {
                    const VoiceSlice hold = AnySlice(r);
                    levels[v].push_back(hold.Level);
                    const int ticks = sMin(end, count) - start;
                    PlainAdd({hold.Level, run.Volume, (run.Phase + start) & 63},
                             want[v < sides[0] ? 0 : 1].data() + start, ticks);
                }
                levels[v].shrink_to_fit();  // so that the sanitizers see a fill reading past the holds
                run.Levels = levels[v].data();
                runs.push_back(run);
            }
            std::vector<float> got(2 * count + 40, GUARD), woven(2 * count + 40, GUARD);
            LoopsOf(kernel).Runs(got.data(), count, runs.data(), sides[0], sides[1], scale);
            for (int k = 0; k < count; k++)
                for (int side = 0; side < 2; side++)
                    woven[2 * k + side] = scale == 1.0f ? want[side][k] : want[side][k] * scale;
            const long diff = FirstDifference(got, woven);
            ASSERT_EQ(diff, -1) << "round " << round << ", " << sides[0] << " + " << sides[1] << " voices, count "
                                << count << ", entry " << diff / 2 << " side " << diff % 2;
        }
    }
}

// --- Whole chips ---------------------------------------------------------------

// What a player, or a careless one, might do between two calls: periods from
// 0 up, volumes a little outside 0 .. 64, and now and then a new note, an
// empty one, a start past the end, a one-byte loop or a short sample without
// a loop, which ends in silence; and queued blocks: a loop elsewhere in a
// sample to follow the playing block, a loop after a block of no bytes, or
// none, so that a loop ends in silence.
void Change(Paula& chip, int call)
{
    static const int PERIODS[] = {0, 1, 2, 113, 428, 907, 1600, 65535};
    static const int VOLUMES[] = {64, 0, 32, 1, 63, 70, -3, 47};
    for (int i = 0; i < chip.VoiceCount; i++) {
        Paula::Voice& v = chip.Voices[i];
        v.Period = PERIODS[(call * 3 + i) % 8];
        v.Volume = VOLUMES[(call * 5 + i * 3) % 8];
        switch ((call + 2 * i) % 7) {
        case 0:
            v.Trigger(SAMPLES.Data[i % 4], Samples::LENGTH, 1000 + 300 * (i % 4), (call * 131) % 2000);
            break;
        case 1:
            v.Trigger(SAMPLES.Data[(i + 1) % 4], 700, 1, 5000);
            break;
        case 2:
            v.Queue(call % 4 == 0 ? nullptr : SAMPLES.Data[(i + call) % 4] + 3 * call, 1 + (call * 37) % 300);
            break;
        case 3:
            if (call % 3 == 0)
                v.Trigger(nullptr, 0, 1, 0);
            else if (call % 3 == 1)
                v.Trigger(SAMPLES.Data[i % 4], 0, SAMPLES.Data[i % 4] + 100, 64 + i, 0);
            break;
        case 4:
            v.Trigger(SAMPLES.Data[i % 4], 90 + i, SAMPLES.Data[(i + 2) % 4] + 500, 20 + call % 90, call % 120);
            break;
        case 5:
            v.Trigger(SAMPLES.Data[i % 4] + 7 + i, 1, 1, 0);
            break;
        case 6:
            v.Trigger(SAMPLES.Data[i % 4], 40 + 9 * (i % 4), 0, call % 50);
            break;
        default:
            break;
        }
    }
}

// A chip of voices voices, each on one of the samples at its own period and volume.
std::unique_ptr<Paula> BusyChip(const Rates& rates = RATES[0], int voices = 4)
{
    auto chip = std::make_unique<Paula>();
    chip->SetRates(rates.Clock, rates.Rate);
    chip->VoiceCount = voices;
    for (int i = 0; i < voices; i++) {
        chip->Voices[i].Trigger(SAMPLES.Data[i % 4] + i / 4, Samples::LENGTH - i / 4, Samples::LENGTH - i / 4, 0);
        chip->Voices[i].Period = 200 + 100 * (i % 4) + 7 * (i / 4);
        chip->Voices[i].Volume = 64 - 10 * (i % 4) - (i / 4);
    }
    return chip;
}

// Chips of one voice to thirty-two: four and fewer keep the Amiga's level,
// more are scaled, and 6, 7 and 13 give scales that are not powers of two;
// 5 to 8 have at most four voices a side.
const int VOICECOUNTS[] = {1, 3, 4, 5, 6, 7, 8, 13, 16, 32};

TEST(PaulaFast, EveryKernelRendersABusyChipBitForBitAsThePlainForm)
{
    // Uneven requests: single frames, a refill's worth and one either side,
    // a tick's, and long runs across many refills and round the rings.
    const int sizes[] = {1, 2, 39, 40, 41, 77, 500, 960, 3, 1500, 64, 65, 0, 4000, 1, 333};
    for (const auto& [rates, kernel] : RatesAndKernels()) {
        for (int voices : VOICECOUNTS) {
            SCOPED_TRACE(std::string(PaulaKernelName(kernel)) + ", " + rates.Name + ", " + std::to_string(voices) +
                         " voices");
            const auto fast = BusyChip(rates, voices);
            const auto plain = BusyChip(rates, voices);
            long done = 0;
            for (int call = 0; call < 48; call++) {
                Change(*fast, call);
                Change(*plain, call);
                const int n = sizes[call % 16];
                std::vector<float> got(2 * n), want(2 * n);
                {
                    KernelScope scope(kernel);
                    fast->Render(got.data(), n);
                }
                plain->RenderPlain(want.data(), n);
                const long diff = FirstDifference(got, want);
                ASSERT_EQ(diff, -1) << "call " << call << ", frame " << done + diff / 2;
                ExpectSameState(*fast, *plain);
                if (testing::Test::HasFailure())
                    return;
                done += n;
            }
        }
    }
}

// Per window start, whether every entry of its window is +0.0, both sides.
std::vector<bool> ZeroWindows(const Paula& chip)
{
    // Entries other than +0.0 among the first i of two laps of the ring.
    std::vector<int> before(2 * RINGLEN + 1, 0);
    for (int i = 0; i < 2 * RINGLEN; i++) {
        const float* e = chip.Ring[i & RINGMASK];
        before[i + 1] = before[i] + (Bits(e[0]) != 0 || Bits(e[1]) != 0);
    }
    std::vector<bool> zero(RINGLEN);
    for (int s = 0; s < RINGLEN; s++)
        zero[s] = before[s + LASTTAP + 1] == before[s];
    return zero;
}

TEST(PaulaFast, QuietWindowsAreSkippedExactlyAndOnlyWhenQuiet)
{
    // Short one-shot notes with long silences between them, at full and at
    // gated volume, so that windows go quiet, half quiet and loud again.
    for (const auto& [rates, kernel] : RatesAndKernels()) {
        for (int voices : {4, 6}) {
            SCOPED_TRACE(std::string(PaulaKernelName(kernel)) + ", " + rates.Name + ", " + std::to_string(voices) +
                         " voices");
            const auto fast = BusyChip(rates, voices);
            const auto plain = BusyChip(rates, voices);
            int quiet = 0;
            for (int call = 0; call < 24; call++) {
                for (Paula* chip : {fast.get(), plain.get()}) {
                    for (int i = 0; i < voices; i++) {
                        Paula::Voice& v = chip->Voices[i];
                        v.Period = 300 + 50 * i;
                        v.Volume = call % 3 == 0 ? 64 : 23;
                        if (call % 8 == i % 3)
                            v.Trigger(SAMPLES.Data[i % 4], 4 + i, 0, 0);
                    }
                }
                const int n = 500 + 37 * call;
                std::vector<float> got(2 * n), want(2 * n);
                {
                    KernelScope scope(kernel);
                    fast->Render(got.data(), n);
                }
                plain->RenderPlain(want.data(), n);
                const long diff = FirstDifference(got, want);
                ASSERT_EQ(diff, -1) << "call " << call << ", frame " << diff / 2;
                const std::vector<bool> zero = ZeroWindows(*fast);
                for (int start = 0; start < RINGLEN; start++) {
                    if (fast->WindowQuiet(start)) {
                        ASSERT_TRUE(zero[start]) << "call " << call << ", start " << start;
                        quiet++;
                    }
                }
            }
            EXPECT_GT(quiet, 0) << "no window went quiet";
        }
    }
}

// Refills run by run against tick by tick, from states at the edges of what
// a voice can be in.
TEST(PaulaFast, RefillsRunByRunLeaveWhatTickByTickRefillsLeave)
{
    struct Case {
        const char* Name;
        int Period, Volume, VolPhase;
        std::uint32_t PeriodLeft;
    };
    const Case cases[] = {
        {"a period of 0 holds for a counter wrap", 0, 64, 0, 0},
        {"period 1 fetches on every tick", 1, 40, 17, 0},
        {"in the middle of a long hold", 428, 64, 63, 300},
        {"a hold longer than any refill", 5, 20, 5, 100000},
        {"period 8 ends a hold within every eight ticks", 8, 50, 3, 2},
        {"a long hold, then holds of 17", 17, 64, 60, 2000},
        {"a phase past the cycle", 9, 30, 100, 0},
        {"a negative phase", 9, 30, -7, 3},
        {"a volume over 64", 77, 65, 0, 0},
        {"a negative volume", 77, -1, 12, 0},
    };
    const std::pair<int, int> spans[] = {{HISTORY - 1, 3071}, {0, 1}, {RINGLEN - 5, 5}, {RINGPAD - 3, 10}, {100, 0}};
    for (PaulaKernel kernel : FastKernels()) {
        KernelScope scope(kernel);
        for (const Case& c : cases) {
            for (int voices : {4, 8, 32}) {
                SCOPED_TRACE(std::string(PaulaKernelName(kernel)) + ", " + c.Name + ", " + std::to_string(voices) +
                             " voices");
                const auto fast = BusyChip(RATES[0], voices);
                for (Paula::Voice& v : fast->Voices) {
                    v.Period = c.Period;
                    v.Volume = c.Volume;
                    v.VolPhase = c.VolPhase;
                    v.PeriodLeft = c.PeriodLeft;
                }
                // Idle voices among them, on both sides.
                for (int idle = 2; idle < voices; idle += 7)
                    fast->Voices[idle].Trigger(nullptr, 0, 1, 0);
                const auto plain = std::make_unique<Paula>(*fast);
                for (const auto& [pos, count] : spans) {
                    fast->CalcFrag(pos, count, Paula::VoiceSteps::Runs);
                    plain->CalcFrag(pos, count, Paula::VoiceSteps::Ticks);
                    ExpectSameState(*fast, *plain);
                }
            }
        }
    }
}

TEST(PaulaFast, TheQuickFrameStepIsThePlainOne)
{
    // Fractions at the edges of the 77-or-78 step, then outside 0 .. 1, where
    // only the plain conversion knows the step.
    const float fracs[] = {0.0f, 0.083335f, 0.083336f, 0.5f, 0.99999994f, 1.0f, 1.5f, 5.25f, -0.25f, -3.0f, 300.0f};
    for (const Rates& rates : RATES) {
        for (float frac : fracs) {
            for (int pos : {0, 4000, RINGMASK}) {
                Paula quick, plain;
                quick.SetRates(rates.Clock, rates.Rate);
                plain.SetRates(rates.Clock, rates.Rate);
                quick.ReadFrac = plain.ReadFrac = frac;
                quick.ReadPos = plain.ReadPos = pos;
                for (int f = 0; f < 30; f++) {
                    quick.AdvanceQuickly();
                    plain.Advance();
                    ASSERT_EQ(std::make_tuple(quick.ReadPos, Bits(quick.ReadFrac)),
                              std::make_tuple(plain.ReadPos, Bits(plain.ReadFrac)))
                        << rates.Name << ": from " << frac << " at " << pos << ", frame " << f;
                }
            }
        }
    }
}

// AdvanceBy ends where as many single frames end, from every kind of
// fraction, at the rates and at steps just either side of a binade's top,
// where a frame's sum would round.
TEST(PaulaFast, AdvanceByEndsWhereTheSingleFramesEnd)
{
    std::vector<Rates> rates(std::begin(RATES), std::end(RATES));
    rates.push_back({"step 126.99", 1269900, 10000});
    rates.push_back({"step 127.01", 1270100, 10000});
    rates.push_back({"step 63.5", 635000, 10000});
    rates.push_back({"step 255.0", 2550000, 10000});
    const float fracs[] = {0.0f, 0.083335f, 0.5f, 0.99999994f, 1.0f, 5.25f, -0.25f, 1e-7f};
    for (const Rates& r : rates) {
        Paula quick(r.Clock, r.Rate), jump(r.Clock, r.Rate);
        for (float frac : fracs) {
            for (int frames : {0, 1, 2, 53, 1000, 24000}) {
                quick.ReadFrac = jump.ReadFrac = frac;
                quick.ReadPos = jump.ReadPos = 4000;
                for (int f = 0; f < frames; f++)
                    quick.AdvanceQuickly();
                jump.AdvanceBy(frames);
                ASSERT_EQ(std::make_tuple(jump.ReadPos, Bits(jump.ReadFrac)),
                          std::make_tuple(quick.ReadPos, Bits(quick.ReadFrac)))
                    << r.Name << ": from " << frac << ", " << frames << " frames";
            }
        }
    }
}

// --- Real modules ----------------------------------------------------------------

TEST(PaulaFast, RealModulesPlayBitForBitWithEveryKernel)
{
    constexpr int PASS = 32768;  // frames per request, as the player host asks
    constexpr int PASSES = 5;    // a little over three seconds
    const int played = ForRealModules(
        {
            {"tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod"},
            {"circuslinux-data", "usr/share/games/circuslinux/data/music/finally.mod"},
        },
        [](const std::vector<std::uint8_t>& file, const SoundOptions& sound) {
            const auto play = [&](PaulaKernel kernel) {
                KernelScope scope(kernel);
                PlayerRig rig(file, sound);
                std::vector<float> out(2 * PASS * PASSES);
                for (int p = 0; p < PASSES; p++)
                    rig.Render(&out[2 * PASS * p], PASS);
                return out;
            };
            const std::vector<float> want = play(PaulaKernel::Plain);
            for (PaulaKernel kernel : FastKernels()) {
                const long diff = FirstDifference(play(kernel), want);
                EXPECT_EQ(diff, -1) << PaulaKernelName(kernel) << " at " << sound.Rate << ": frame " << diff / 2;
            }
        });
    if (played == 0)
        GTEST_SKIP() << "Debian's archive is unreachable: no real module to play";
}

}  // namespace
