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
#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The index of the first float in which two outputs differ in any bit, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        if (Bits(a[i]) != Bits(b[i]))
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

struct Random {
    std::uint32_t State;
    std::uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    // Any float from -2 to 2 with a full mantissa, so that every rounding shows.
    float Sample() { return static_cast<float>(Next()) / static_cast<float>(1u << 23) - 1.0f; }
};

// The batched kernels this CPU runs.
std::vector<PaulaKernel> FastKernels()
{
    std::vector<PaulaKernel> kernels;
    for (PaulaKernel k : {PaulaKernel::Portable, PaulaKernel::Sse2, PaulaKernel::Avx2})
        if (PaulaKernelRuns(k))
            kernels.push_back(k);
    return kernels;
}

// Makes Paula::Render use one kernel while it lives.
struct KernelScope {
    explicit KernelScope(PaulaKernel kernel) { EXPECT_TRUE(SelectPaulaKernel(kernel)); }
    ~KernelScope() { SelectPaulaKernel(BestPaulaKernel()); }
};

auto VoiceFields(const PaulaVoice& v)
{
    return std::make_tuple(v.SamplePos, v.VolPhase, v.PeriodLeft, Bits(v.Level), v.SampleData, v.SampleLen,
                           v.LoopLen, v.Period, v.Volume);
}

// Everything a render leaves behind, ring entries included.
void ExpectSameState(const Paula& got, const Paula& want)
{
    EXPECT_EQ(std::make_tuple(got.WritePos, got.ReadPos, Bits(got.ReadFrac)),
              std::make_tuple(want.WritePos, want.ReadPos, Bits(want.ReadFrac)));
    for (int v = 0; v < 4; v++)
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
    std::vector<int> Steps;  // 0 = the read step of 77.9 ticks, as Render makes them
};

std::vector<int> Starts(const StartPattern& p, float frac)
{
    std::vector<int> starts;
    int pos = p.First;
    for (int f = 0; f < p.Frames; f++) {
        starts.push_back(pos & RINGMASK);
        int step = p.Steps[f % p.Steps.size()];
        if (step == 0) {
            frac += READSTEP;
            step = static_cast<int>(frac);
            frac -= static_cast<float>(step);
        }
        pos += step;
    }
    return starts;
}

TEST(PaulaFastFilter, EveryKernelGivesThePlainSumsForAnyBatch)
{
    const StartPattern patterns[] = {
        {"a refill's 40 frames", 40, 1000, {0}},
        {"across the end of the ring", 40, 3100, {0}},
        {"a pair across the end", 2, RINGMASK - 40, {PAIRSTEP}},
        {"the last start of all", 3, RINGMASK, {PAIRSTEP, 5}},
        {"one frame", 1, 17, {0}},
        {"all paired", MAXBATCH, 9, {PAIRSTEP}},
        {"none paired", MAXBATCH, 4000, {PAIRSTEP - 1}},
        {"pairs and singles mixed", 33, 2222, {PAIRSTEP, PAIRSTEP + 1, PAIRSTEP, PAIRSTEP - 1, 3}},
        {"the same start again", 12, 511, {0, PAIRSTEP}},
        {"far apart", 9, 70, {1500}},
    };
    const auto chip = NoisyRing(7);
    const FilterTables tables = {&chip->Ring[0][0], chip->Taps, &chip->PairTaps[0][0]};
    for (PaulaKernel kernel : FastKernels()) {
        for (const StartPattern& p : patterns) {
            SCOPED_TRACE(std::string(PaulaKernelName(kernel)) + ", " + p.Name);
            const std::vector<int> starts = Starts(p, 0.33f);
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

// --- The ring fills alone ----------------------------------------------------

// What the voices' own tick-by-tick Render adds into cleared entries for a
// slice: one byte held with the slice's volume and phase.
std::vector<float> PlainFill(const VoiceSlice* slices, int count)
{
    std::vector<float> sides[2] = {std::vector<float>(count, 0.0f), std::vector<float>(count, 0.0f)};
    std::int8_t bytes[4];
    for (int v = 0; v < 4; v++) {
        const VoiceSlice& s = slices[v];
        bytes[v] = static_cast<std::int8_t>(static_cast<int>(s.Level * 128.0f));
        PaulaVoice voice;
        voice.Trigger(&bytes[v], 1, 1, 0);
        voice.Period = count + 1;
        voice.Volume = s.Volume;
        voice.VolPhase = s.Phase;
        voice.Render(sides[v / 2].data(), count);
    }
    std::vector<float> entries;
    for (int k = 0; k < count; k++) {
        entries.push_back(sides[0][k]);
        entries.push_back(sides[1][k]);
    }
    return entries;
}

TEST(PaulaFastFill, EveryKernelFillsAsTheVoicesAddIntoClearedEntries)
{
    constexpr float GUARD = 8.0f;  // no fill writes this; it marks entries past the count
    Random r{99};
    for (PaulaKernel kernel : FastKernels()) {
        SCOPED_TRACE(PaulaKernelName(kernel));
        for (int round = 0; round < 400; round++) {
            VoiceSlice slices[4];
            for (VoiceSlice& s : slices) {
                // Volumes at and next to the ends often, the rest of the cycle now and then.
                static const int VOLUMES[] = {0, 1, 63, 64};
                const int volume = r.Below(3) == 0 ? r.Below(65) : VOLUMES[r.Below(4)];
                s = {PaulaVoice::ByteLevel(static_cast<std::int8_t>(r.Below(256) - 128)), volume, r.Below(64)};
            }
            // Past count the fill may write up to room, and never further.
            const int count = round < 40 ? round : r.Below(300);
            const int room = count + (round % 2 ? r.Below(20) : 0);
            std::vector<float> got(2 * room + 16, GUARD);
            LoopsOf(kernel).Fill(got.data(), count, room, slices);
            std::vector<float> want = PlainFill(slices, count);
            for (int i = 2 * count; i < 2 * room; i++)
                want.push_back(got[i]);
            want.resize(got.size(), GUARD);
            const long diff = FirstDifference(got, want);
            ASSERT_EQ(diff, -1) << "round " << round << ", count " << count << ", room " << room << ", entry "
                                << diff / 2 << " side " << diff % 2;
        }
    }
}

// --- Whole chips ---------------------------------------------------------------

// Pseudo-random samples of different lengths and loops.
struct Samples {
    static constexpr int LENGTH = 3000;
    std::int8_t Data[4][LENGTH];
    Samples()
    {
        Random r{12345};
        for (auto& sample : Data)
            for (std::int8_t& b : sample)
                b = static_cast<std::int8_t>(r.Next());
    }
};
const Samples SAMPLES;

// What a player, or a careless one, might do between two calls: periods from
// 0 up, volumes a little outside 0 .. 64, and now and then a new note, an
// empty one, a start past the end, a one-byte loop or a short sample without
// a loop, which ends in silence.
void Change(Paula::Voice* voices, int call)
{
    static const int PERIODS[] = {0, 1, 2, 113, 428, 907, 1600, 65535};
    static const int VOLUMES[] = {64, 0, 32, 1, 63, 70, -3, 47};
    for (int i = 0; i < 4; i++) {
        Paula::Voice& v = voices[i];
        v.Period = PERIODS[(call * 3 + i) % 8];
        v.Volume = VOLUMES[(call * 5 + i * 3) % 8];
        switch ((call + 2 * i) % 7) {
        case 0:
            v.Trigger(SAMPLES.Data[i], Samples::LENGTH, 1000 + 300 * i, (call * 131) % 2000);
            break;
        case 1:
            v.Trigger(SAMPLES.Data[(i + 1) % 4], 700, 1, 5000);
            break;
        case 3:
            if (call % 3 == 0)
                v.Trigger(nullptr, 0, 1, 0);
            break;
        case 5:
            v.Trigger(SAMPLES.Data[i] + 7, 1, 1, 0);
            break;
        case 6:
            v.Trigger(SAMPLES.Data[i], 40 + 9 * i, 0, call % 50);
            break;
        default:
            break;
        }
    }
}

std::unique_ptr<Paula> BusyChip()
{
    auto chip = std::make_unique<Paula>();
    for (int i = 0; i < 4; i++) {
        chip->Voices[i].Trigger(SAMPLES.Data[i], Samples::LENGTH, Samples::LENGTH, 0);
        chip->Voices[i].Period = 200 + 100 * i;
        chip->Voices[i].Volume = 64 - 10 * i;
    }
    return chip;
}

TEST(PaulaFast, EveryKernelRendersABusyChipBitForBitAsThePlainForm)
{
    // Uneven requests: single frames, a refill's worth and one either side,
    // a tick's, and long runs across many refills and round the rings.
    const int sizes[] = {1, 2, 39, 40, 41, 77, 500, 960, 3, 1500, 64, 65, 0, 4000, 1, 333};
    for (PaulaKernel kernel : FastKernels()) {
        SCOPED_TRACE(PaulaKernelName(kernel));
        const auto fast = BusyChip();
        const auto plain = BusyChip();
        long done = 0;
        for (int call = 0; call < 48; call++) {
            Change(fast->Voices, call);
            Change(plain->Voices, call);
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
        {"a phase past the cycle", 9, 30, 100, 0},
        {"a negative phase", 9, 30, -7, 3},
        {"a volume over 64", 77, 65, 0, 0},
        {"a negative volume", 77, -1, 12, 0},
    };
    const std::pair<int, int> spans[] = {{HISTORY - 1, 3071}, {0, 1}, {RINGLEN - 5, 5}, {RINGPAD - 3, 10}, {100, 0}};
    for (PaulaKernel kernel : FastKernels()) {
        KernelScope scope(kernel);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(PaulaKernelName(kernel)) + ", " + c.Name);
            const auto fast = BusyChip();
            for (Paula::Voice& v : fast->Voices) {
                v.Period = c.Period;
                v.Volume = c.Volume;
                v.VolPhase = c.VolPhase;
                v.PeriodLeft = c.PeriodLeft;
            }
            fast->Voices[2].Trigger(nullptr, 0, 1, 0);  // one idle voice among them
            const auto plain = std::make_unique<Paula>(*fast);
            for (const auto& [pos, count] : spans) {
                fast->CalcFrag(pos, count, Paula::VoiceSteps::Runs);
                plain->CalcFrag(pos, count, Paula::VoiceSteps::Ticks);
                ExpectSameState(*fast, *plain);
            }
        }
    }
}

TEST(PaulaFast, TheQuickFrameStepIsThePlainOne)
{
    // Fractions at the edges of the 77-or-78 step, then outside 0 .. 1, where
    // only the plain conversion knows the step.
    const float fracs[] = {0.0f, 0.083335f, 0.083336f, 0.5f, 0.99999994f, 1.0f, 1.5f, 5.25f, -0.25f, -3.0f, 300.0f};
    for (float frac : fracs) {
        for (int pos : {0, 4000, RINGMASK}) {
            Paula quick, plain;
            quick.ReadFrac = plain.ReadFrac = frac;
            quick.ReadPos = plain.ReadPos = pos;
            for (int f = 0; f < 30; f++) {
                quick.AdvanceQuickly();
                plain.Advance();
                ASSERT_EQ(std::make_tuple(quick.ReadPos, Bits(quick.ReadFrac)),
                          std::make_tuple(plain.ReadPos, Bits(plain.ReadFrac)))
                    << "from " << frac << " at " << pos << ", frame " << f;
            }
        }
    }
}

// --- Real modules ----------------------------------------------------------------

TEST(PaulaFast, RealModulesPlayBitForBitWithEveryKernel)
{
    struct Module {
        const char* Package;
        const char* Path;
    };
    const Module modules[] = {
        {"tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod"},
        {"circuslinux-data", "usr/share/games/circuslinux/data/music/finally.mod"},
    };
    constexpr int PASS = 32768;  // frames per request, as the player host asks
    constexpr int PASSES = 5;    // a little over three seconds
    int played = 0;
    for (const Module& m : modules) {
        const std::string path = RealModule(m.Package, m.Path);
        if (path.empty())
            continue;
        SCOPED_TRACE(path);
        const std::string bytes = ReadFile(path);
        const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
        const auto play = [&file](PaulaKernel kernel) {
            KernelScope scope(kernel);
            PlayerRig rig(file);
            std::vector<float> out(2 * PASS * PASSES);
            for (int p = 0; p < PASSES; p++)
                rig.Player->Render(&out[2 * PASS * p], PASS);
            return out;
        };
        const std::vector<float> want = play(PaulaKernel::Plain);
        for (PaulaKernel kernel : FastKernels()) {
            const long diff = FirstDifference(play(kernel), want);
            EXPECT_EQ(diff, -1) << PaulaKernelName(kernel) << ": frame " << diff / 2;
        }
        played++;
    }
    if (played == 0)
        GTEST_SKIP() << "Debian's archive is unreachable: no real module to play";
}

}  // namespace
