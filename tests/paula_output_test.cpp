#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "paula/paula.h"

namespace {

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Output floats in pairs, left first.
using Frames = std::vector<float>;

float Left(const Frames& out, int frame) { return out[2 * frame]; }
float Right(const Frames& out, int frame) { return out[2 * frame + 1]; }

// The index of the first frame in which two outputs differ in any bit, or -1.
int FirstDifference(const Frames& a, const Frames& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        if (Bits(a[i]) != Bits(b[i]))
            return static_cast<int>(i / 2);
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()) / 2);
}

auto VoiceFields(const PaulaVoice& v)
{
    return std::make_tuple(v.SamplePos, v.VolPhase, v.PeriodLeft, v.Level, v.SampleData, v.SampleLen,
                           v.QueueData, v.QueueLen, v.Period, v.Volume);
}

// Four samples of pseudo-random bytes with different lengths and loops, so
// that every voice carries a broadband signal of its own.
struct BusySamples {
    static constexpr int LENGTH = 3000;
    std::int8_t Data[4][LENGTH];
    static constexpr int LENGTHS[4] = {3000, 1777, 640, 2222};
    static constexpr int LOOPS[4] = {3000, 500, 1, 1111};

    BusySamples()
    {
        std::uint32_t seed = 12345;
        for (auto& sample : Data)
            for (std::int8_t& b : sample) {
                seed = seed * 1103515245u + 12345u;
                b = static_cast<std::int8_t>(seed >> 24);
            }
    }
};
const BusySamples SAMPLES;

// Starts all four voices on different samples, periods and volumes.
void StartBusy(PaulaVoice* voices)
{
    const int periods[4] = {113, 254, 3, 907};
    const int volumes[4] = {64, 47, 20, 63};
    for (int i = 0; i < 4; i++) {
        voices[i].Trigger(SAMPLES.Data[i], BusySamples::LENGTHS[i], BusySamples::LOOPS[i], i * 17);
        voices[i].Period = periods[i];
        voices[i].Volume = volumes[i];
    }
}

// What the player might do between two calls: new periods and volumes every
// time, and now and then a new note.
void ChangeBusy(PaulaVoice* voices, int call)
{
    for (int i = 0; i < 4; i++) {
        PaulaVoice& v = voices[i];
        v.Period = 1 + (call * 211 + i * 97) % 1200;
        v.Volume = (call * 13 + i * 29) % 65;
        if ((call + i) % 5 == 0)
            v.Trigger(SAMPLES.Data[(i + call) % 4], BusySamples::LENGTHS[(i + call) % 4],
                      BusySamples::LOOPS[(i + call) % 4], (call * 37) % 900);
    }
}

std::unique_ptr<Paula> BusyChip()
{
    auto chip = std::make_unique<Paula>();
    StartBusy(chip->Voices);
    return chip;
}

Frames Render(Paula& chip, int frames)
{
    Frames out(2 * frames, 0.0f);
    chip.Render(out.data(), frames);
    return out;
}

TEST(PaulaFilter, ConstantsAreRoundedOnceToSinglePrecision)
{
    EXPECT_EQ(Bits(READSTEP), 0x429BD555u);  // 77.916664 internal ticks per frame
    EXPECT_EQ(Bits(CUTOFF), 0x3C5246A4u);    // 0.012834225
}

TEST(PaulaFilter, TapsAreASymmetricLowPassWithUnitGain)
{
    const auto chip = std::make_unique<Paula>();
    const float* taps = chip->Taps;
    EXPECT_EQ(Bits(taps[512]), Bits(CUTOFF));
    for (int k : {0, 1, 1023, 1024})
        EXPECT_EQ(Bits(taps[k]), 0u) << "tap " << k;
    for (int i = 1; i <= 512; i++)
        ASSERT_EQ(Bits(taps[512 + i]), Bits(taps[512 - i])) << "offset " << i;

    double sum = 0.0;
    for (int k = 0; k < 1025; k++)
        sum += taps[k];
    EXPECT_NEAR(sum, 0.99999, 0.000005);

    struct Row {
        double Hz, Db, Tolerance;
    };
    const Row rows[] = {
        {24000.0, -6.0, 0.5},    // half the output rate
        {30000.0, -55.0, 1.5},
        {58437.5, -93.0, 1.5},   // the volume cycle
    };
    const double pi = std::acos(-1.0);
    for (const Row& r : rows) {
        double gain = 0.0;
        for (int k = 0; k < 1025; k++)
            gain += taps[k] * std::cos(2.0 * pi * r.Hz / PAULARATE * (k - 512));
        EXPECT_NEAR(20.0 * std::log10(std::fabs(gain)), r.Db, r.Tolerance) << r.Hz << " Hz";
    }
}

// Chips share the tables of a clock and a rate: every chip, whatever was set
// up before it and on whichever thread, holds the tables its own clock and
// rate make, also once more settings have been used than are kept at once.
TEST(PaulaFilter, EveryChipHoldsTheTablesOfItsOwnClockAndRate)
{
    struct Setting {
        int Clock, Rate;
    };
    std::vector<Setting> settings;
    for (int clock : {PAULARATE, PALCLOCK, NTSCCLOCK})
        for (int rate : {MINOUTRATE, 11025, 22050, 44100, OUTRATE, 96000, MAXOUTRATE})
            settings.push_back({clock, rate});
    const auto check = [](const Paula& chip, const Setting& s) {
        SCOPED_TRACE(testing::Message() << s.Clock << " Hz at " << s.Rate);
        const auto fresh = std::make_unique<Paula>();
        MakeTaps(fresh->Taps, Cutoff(s.Clock, s.Rate));
        const int pairStep = PairStepFor(ReadStep(s.Clock, s.Rate));
        ASSERT_EQ(chip.PairStep, pairStep);
        MakePairTaps(fresh->Taps, pairStep, &fresh->PairTaps[0][0]);
        fresh->StepTaps.Make(fresh->Taps);
        EXPECT_EQ(std::memcmp(chip.Taps, fresh->Taps, sizeof chip.Taps), 0);
        EXPECT_EQ(std::memcmp(chip.PairTaps, fresh->PairTaps, sizeof chip.PairTaps[0] * PairSteps(pairStep)), 0);
        EXPECT_EQ(std::memcmp(chip.StepTaps.Gate, fresh->StepTaps.Gate, sizeof chip.StepTaps.Gate), 0);
        EXPECT_EQ(std::memcmp(chip.StepTaps.Held, fresh->StepTaps.Held, sizeof chip.StepTaps.Held), 0);
        if (pairStep <= MAXQUADSTEP) {
            MakeQuadTaps(fresh->Taps, pairStep, &fresh->QuadTaps[0][0]);
            EXPECT_EQ(std::memcmp(chip.QuadTaps, fresh->QuadTaps, sizeof chip.QuadTaps[0] * QuadSteps(pairStep)), 0);
        }
    };
    // Twice round, the second after the first settings have made way for the last.
    for (int round = 0; round < 2; round++)
        for (const Setting& s : settings)
            check(*std::make_unique<Paula>(s.Clock, s.Rate), s);
    // One chip set up anew, from another setting.
    const auto chip = std::make_unique<Paula>(PALCLOCK, 22050);
    chip->SetRates(NTSCCLOCK, 96000);
    check(*chip, {NTSCCLOCK, 96000});
}

TEST(PaulaOutput, ANewChipWithoutNotesWritesPositiveZeroEverywhere)
{
    const auto chip = std::make_unique<Paula>();
    EXPECT_EQ(std::make_tuple(chip->WritePos, chip->ReadPos, chip->ReadFrac), std::make_tuple(512, 0, 0.0f));
    EXPECT_EQ(Bits(chip->MasterVolume), 0x3EBB67AFu);  // (sqrt(3) - 1) / 2
    EXPECT_EQ(chip->Separation, 0.5f);
    const Frames out = Render(*chip, 5000);  // several trips round the rings
    for (std::size_t i = 0; i < out.size(); i++)
        ASSERT_EQ(Bits(out[i]), 0u) << "float " << i;
}

// A steady level fills every ring entry the filter reads with the same value,
// so both sums of a side are the same float and the mix shows the gains alone.
// The main and the cross gain add up to 1/2: two full-scale voices on one side
// reach full scale and no more.
TEST(PaulaOutput, ASteadyByteSettlesAtTheMixGains)
{
    struct Row {
        int Voices;
        std::int8_t Byte;
        int Volume;
        double Left, Right;  // to four places
    };
    const Row rows[] = {
        {1, 64, 64, 0.1585, 0.0915},
        {1, 64, 32, 0.0792, 0.0458},
        {4, -128, 64, -1.0000, -1.0000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Voices << " voices, byte " << int{r.Byte} << ", volume " << r.Volume);
        const auto chip = std::make_unique<Paula>();
        for (int v = 0; v < r.Voices; v++) {
            chip->Voices[v].Trigger(&r.Byte, 1, 1, 0);
            chip->Voices[v].Volume = r.Volume;
        }
        const Frames out = Render(*chip, 3000);
        for (int f = 20; f < 3000; f++) {
            ASSERT_NEAR(Left(out, f), r.Left, 0.00005) << "frame " << f;
            ASSERT_NEAR(Right(out, f), r.Right, 0.00005) << "frame " << f;
        }
    }
    const std::int8_t byte = 64;
    const auto chip = std::make_unique<Paula>();
    chip->Voices[0].Trigger(&byte, 1, 1, 0);
    chip->Voices[0].Volume = 64;
    const Frames out = Render(*chip, 3000);
    float side = 0.0f;
    for (int j = 1; j <= 1022; j++)
        side += 0.5f * chip->Taps[j];
    EXPECT_EQ(Bits(Left(out, 2999)), Bits(0.31698731f * side));
    EXPECT_EQ(Bits(Right(out, 2999)), Bits(0.18301271f * side));
}

// The output of busy voices on the chosen sides only, at one separation.
Frames BusyOutput(float separation, bool side0, bool side1)
{
    const auto chip = BusyChip();
    for (int i = 0; i < 4; i++) {
        const bool onSide0 = i == 0 || i == 3;
        if (!(onSide0 ? side0 : side1))
            chip->Voices[i].Trigger(nullptr, 1, 1, 0);
    }
    chip->Separation = separation;
    return Render(*chip, 2000);
}

TEST(PaulaOutput, SeparationOneKeepsEachRingOnItsOwnSide)
{
    const Frames both = BusyOutput(1.0f, true, true);
    const Frames only0 = BusyOutput(1.0f, true, false);
    const Frames only1 = BusyOutput(1.0f, false, true);
    for (int f = 0; f < 2000; f++) {
        ASSERT_EQ(Left(both, f), Left(only0, f)) << "frame " << f;
        ASSERT_EQ(Right(both, f), Right(only1, f)) << "frame " << f;
        ASSERT_EQ(Right(only0, f), 0.0f) << "frame " << f;
        ASSERT_EQ(Left(only1, f), 0.0f) << "frame " << f;
    }
    EXPECT_NE(Left(both, 1999), 0.0f);
    EXPECT_NE(Right(both, 1999), 0.0f);
}

TEST(PaulaOutput, SeparationZeroGivesBothSidesTheSameMix)
{
    const Frames out = BusyOutput(0.0f, true, true);
    for (int f = 0; f < 2000; f++)
        ASSERT_EQ(Bits(Left(out, f)), Bits(Right(out, f))) << "frame " << f;
    EXPECT_NE(Left(out, 1999), 0.0f);
}

TEST(PaulaOutput, SeparationMinusOneSwapsTheSides)
{
    const Frames plus = BusyOutput(1.0f, true, true);
    const Frames minus = BusyOutput(-1.0f, true, true);
    for (int f = 0; f < 2000; f++) {
        ASSERT_EQ(Left(minus, f), Right(plus, f)) << "frame " << f;
        ASSERT_EQ(Right(minus, f), Left(plus, f)) << "frame " << f;
    }
    EXPECT_NE(Left(plus, 1999), Right(plus, 1999));
}

TEST(PaulaOutput, NoFramesChangeNothing)
{
    // A new chip is due for a refill; one that has played is between refills.
    for (int played : {0, 100}) {
        for (int frames : {0, -1}) {
            SCOPED_TRACE(::testing::Message() << "played " << played << ", frames " << frames);
            const auto chip = BusyChip();
            const auto twin = BusyChip();
            if (played > 0) {
                Render(*chip, played);
                Render(*twin, played);
            }

            float out[4] = {7.0f, 7.0f, 7.0f, 7.0f};
            chip->Render(out, frames);
            for (float f : out)
                EXPECT_EQ(f, 7.0f);
            EXPECT_EQ(std::make_tuple(chip->WritePos, chip->ReadPos, chip->ReadFrac),
                      std::make_tuple(twin->WritePos, twin->ReadPos, twin->ReadFrac));
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(VoiceFields(chip->Voices[i]), VoiceFields(twin->Voices[i])) << "voice " << i;
            EXPECT_EQ(FirstDifference(Render(*chip, 200), Render(*twin, 200)), -1);
        }
    }
}

// A voice that fetched once and holds its byte for a very long period counts
// every tick it renders in its countdown.
TEST(PaulaOutput, RefillsRenderWhatTheReadPositionConsumed)
{
    constexpr std::int32_t HOLD = 1 << 30;
    const std::int8_t byte = 1;
    const auto chip = std::make_unique<Paula>();
    PaulaVoice& v = chip->Voices[0];
    v.Trigger(&byte, 1, 1, 0);
    v.Period = HOLD;
    v.Volume = 64;
    const auto voiceTicks = [&] { return v.PeriodLeft == 0 ? 0 : HOLD - static_cast<std::int32_t>(v.PeriodLeft); };

    int refills = 0, lastRefill = 0;
    int seen[2] = {};  // refills of 3116 and of 3117 ticks
    for (int f = 0; f < 40 * 60 + 1; f++) {
        const int readBefore = chip->ReadPos, writeBefore = chip->WritePos, ticksBefore = voiceTicks();
        float out[2];
        chip->Render(out, 1);
        const int rendered = (chip->WritePos - writeBefore) & 4095;
        EXPECT_EQ(voiceTicks() - ticksBefore, rendered) << "frame " << f;
        // The read position is the exact multiple of the rounded step.
        EXPECT_EQ(chip->ReadPos + static_cast<double>(chip->ReadFrac),
                  std::fmod((f + 1) * static_cast<double>(READSTEP), 4096.0))
            << "frame " << f;
        if (rendered == 0)
            continue;
        SCOPED_TRACE(::testing::Message() << "refill at frame " << f);
        EXPECT_EQ((chip->WritePos - readBefore) & 4095, 3583);
        if (refills == 0) {
            EXPECT_EQ(f, 0);
            EXPECT_EQ(rendered, 3071);
        } else {
            EXPECT_EQ(f - lastRefill, 40);
            ASSERT_TRUE(rendered == 3116 || rendered == 3117) << rendered;
            seen[rendered - 3116]++;
        }
        refills++;
        lastRefill = f;
    }
    EXPECT_EQ(refills, 61);
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

// When a refill's first piece ends exactly at the end of the ring, WritePos
// stays at 4096 until the next refill; that must play as a wrap to 0.
TEST(PaulaOutput, ARefillEndingAtTheRingEndPlaysLikeAWrapToZero)
{
    const auto chip = BusyChip();
    bool found = false;
    float frame[2];
    for (int f = 0; f < 300000 && !found; f++) {
        if (f % 960 == 0)
            ChangeBusy(chip->Voices, f / 960);
        const int readBefore = chip->ReadPos, writeBefore = chip->WritePos;
        chip->Render(frame, 1);
        found = readBefore == 513 && chip->WritePos != writeBefore;
    }
    ASSERT_TRUE(found) << "no refill at read position 513";
    EXPECT_EQ(chip->WritePos, 4096);

    const auto wrapped = std::make_unique<Paula>(*chip);
    wrapped->WritePos = 0;
    const Frames out = Render(*chip, 100);  // across the next refill
    EXPECT_EQ(FirstDifference(out, Render(*wrapped, 100)), -1);
    EXPECT_EQ(chip->WritePos, wrapped->WritePos);
    bool silent = true;
    for (float f : out)
        silent = silent && f == 0.0f;
    EXPECT_FALSE(silent);
}

TEST(PaulaOutput, OneCallEqualsTheSameFramesInPieces)
{
    const auto whole = BusyChip();
    const auto pieces = BusyChip();
    const Frames one = Render(*whole, 960);
    Frames split;
    for (int n : {1, 77, 882}) {
        const Frames out = Render(*pieces, n);
        split.insert(split.end(), out.begin(), out.end());
    }
    EXPECT_EQ(FirstDifference(one, split), -1);
}

// An independent plain model: its own rings, filled by its own copies of the
// voices under the same refill rule, and the filter written out in full. It is
// compiled here, without fused multiply-add, so a compiled filter that fuses
// or reorders anything differs from it in the last bits.
struct PlainChip {
    float Taps[1025];
    PaulaVoice Voices[4];
    float Side0[4096] = {};  // voices 0 and 3
    float Side1[4096] = {};  // voices 1 and 2
    int WritePos = 512;
    int ReadPos = 0;
    float ReadFrac = 0.0f;

    explicit PlainChip(const float* taps) { std::memcpy(Taps, taps, sizeof Taps); }

    void Fill(int pos, int count)
    {
        for (int i = pos; i < pos + count; i++)
            Side0[i] = Side1[i] = 0.0f;
        Voices[0].Render(&Side0[pos], count);
        Voices[1].Render(&Side1[pos], count);
        Voices[2].Render(&Side1[pos], count);
        Voices[3].Render(&Side0[pos], count);
    }

    // Renders everything up to 513 entries behind the read position.
    void Refill()
    {
        const int end = (ReadPos - 513) & 4095;
        const int start = WritePos & 4095;
        if (end >= start) {
            Fill(start, end - start);
        } else {
            Fill(start, 4096 - start);
            Fill(0, end);
        }
        WritePos = end;
    }

    void Render(float* out, int frames, float masterVolume, float separation)
    {
        const float pan = 0.5f + separation * 0.5f;
        const float g = std::sqrt(pan) * masterVolume;
        const float k = std::sqrt(1.0f - pan) * masterVolume;
        for (int f = 0; f < frames; f++) {
            if (((WritePos - ReadPos) & 4095) < 513)
                Refill();
            float a0 = 0.0f, a1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
            for (int j = 1; j <= 1022; j++) {
                const int p = (ReadPos - 514 + j) & 4095;
                const int q = (ReadPos - 513 + j) & 4095;
                const float pa = Side0[p] * Taps[j];
                const float pb = Side1[p] * Taps[j];
                const float qa = Side0[q] * Taps[j];
                const float qb = Side1[q] * Taps[j];
                a0 = a0 + pa;
                b0 = b0 + pb;
                a1 = a1 + qa;
                b1 = b1 + qb;
            }
            const float a = (a1 - a0) * ReadFrac + a0;
            const float b = (b1 - b0) * ReadFrac + b0;
            const float ga = g * a, kb = k * b, gb = g * b, ka = k * a;
            out[2 * f] = ga + kb;
            out[2 * f + 1] = gb + ka;
            ReadFrac = ReadFrac + READSTEP;
            const int n = static_cast<int>(ReadFrac);
            ReadPos = (ReadPos + n) & 4095;
            ReadFrac = ReadFrac - static_cast<float>(n);
        }
    }
};

TEST(PaulaOutput, RenderMatchesAPlainReferenceBitForBitOnABusySignal)
{
    using RenderFn = void (Paula::*)(float*, int);
    const std::pair<const char*, RenderFn> paths[] = {{"Render", &Paula::Render}, {"RenderPlain", &Paula::RenderPlain}};
    for (const auto& [name, render] : paths) {
        SCOPED_TRACE(name);
        const auto chip = BusyChip();
        const auto plain = std::make_unique<PlainChip>(chip->Taps);
        StartBusy(plain->Voices);

        const int sizes[] = {1, 7, 960, 313, 40, 2, 77, 882, 500, 39, 41, 1000, 1500};
        int done = 0;
        for (int call = 0; call < 13; call++) {
            ChangeBusy(chip->Voices, call);
            ChangeBusy(plain->Voices, call);
            const int n = sizes[call];
            Frames got(2 * n), want(2 * n);
            (chip.get()->*render)(got.data(), n);
            plain->Render(want.data(), n, chip->MasterVolume, chip->Separation);
            const int diff = FirstDifference(got, want);
            ASSERT_EQ(diff, -1) << "frame " << done + diff << ": got " << got[2 * diff] << ", " << got[2 * diff + 1]
                                << " want " << want[2 * diff] << ", " << want[2 * diff + 1];
            ASSERT_EQ(std::make_tuple(chip->ReadPos, chip->ReadFrac), std::make_tuple(plain->ReadPos, plain->ReadFrac));
            done += n;
        }
        EXPECT_GE(done, 5000);
    }
}

}  // namespace
