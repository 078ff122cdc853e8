// The steps engine against the exact one: the same sound within rounding, on
// chips driven directly and on modules through the player, and its own
// floats the same however the work is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "paula/kernel.h"
#include "paula/paula.h"
#include "tests/chip_support.h"
#include "player/threadrender.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

// The bounds the steps engine keeps to, in dB of full scale.
constexpr double PEAKBOUND = -110.0;
constexpr double RMSBOUND = -130.0;

struct Error {
    double Peak = 0.0, SquareSum = 0.0;
    long Count = 0;

    void Add(const std::vector<float>& got, const std::vector<float>& want)
    {
        for (std::size_t i = 0; i < got.size() && i < want.size(); i++) {
            const double d = static_cast<double>(got[i]) - static_cast<double>(want[i]);
            Peak = std::max(Peak, std::fabs(d));
            SquareSum += d * d;
        }
        Count += static_cast<long>(want.size());
    }
    static double Db(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -400.0; }
    double PeakDb() const { return Db(Peak); }
    double RmsDb() const { return Db(std::sqrt(SquareSum / static_cast<double>(Count > 0 ? Count : 1))); }
};

void ExpectWithinBounds(const Error& e)
{
    EXPECT_LT(e.PeakDb(), PEAKBOUND) << "rms " << e.RmsDb() << " dBFS";
    EXPECT_LT(e.RmsDb(), RMSBOUND) << "peak " << e.PeakDb() << " dBFS";
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (Bits(a[i]) != Bits(b[i]))
            return false;
    return true;
}

// Between two requests, what a player does: periods over the notes' range,
// every volume of the gate in turn, new notes, one-shot samples that end in
// silence, short loops, blocks followed by a loop queued elsewhere, a new
// loop queued while a block plays, an empty block before its loop, and
// voices that stop.
void Drive(Paula& chip, int call)
{
    for (int i = 0; i < chip.VoiceCount; i++) {
        Paula::Voice& v = chip.Voices[i];
        v.Period = 54 + (call * 97 + i * 131) % 1700;
        v.Volume = (call * 13 + i * 29) % 65;
        switch ((call + 3 * i) % 9) {
        case 0:
            v.Trigger(SAMPLES.Data[i % 4], Samples::LENGTH, 700 + 100 * (i % 4), (call * 131) % 3000);
            break;
        case 2:
            v.Trigger(SAMPLES.Data[(i + 1) % 4], 30 + i, 0, 0);  // one-shot, ends soon
            break;
        case 4:
            v.Trigger(SAMPLES.Data[(i + 2) % 4], 64, 2, 0);  // a loop of two bytes
            break;
        case 5:
            v.Trigger(SAMPLES.Data[i % 4], 50, SAMPLES.Data[(i + 3) % 4] + 100, 20, 0);
            break;
        case 6:
            v.Queue(SAMPLES.Data[(i + 1) % 4] + 7, 3);
            break;
        case 7:
            if (call % 4 == 0)
                v.Trigger(nullptr, 0, 1, 0);
            break;
        case 8:
            v.Trigger(SAMPLES.Data[i % 4], 0, SAMPLES.Data[i % 4] + 500, 64, 0);
            break;
        default:
            break;
        }
    }
}

std::unique_ptr<Paula> Chip(const Rates& rates, int voices, PaulaEngine engine)
{
    auto chip = std::make_unique<Paula>();
    chip->SetRates(rates.Clock, rates.Rate);
    chip->Engine = engine;
    chip->VoiceCount = voices;
    return chip;
}

TEST(StepsEngine, SoundsAsTheExactEngineOnEveryVoiceCountClockAndRate)
{
    const int sizes[] = {1, 40, 41, 960, 3, 1500, 64, 4000, 333};
    for (const Rates& rates : RATES) {
        for (int voices : {1, 3, 4, 5, 6, 8, 13, 32}) {
            SCOPED_TRACE(std::string(rates.Name) + ", " + std::to_string(voices) + " voices");
            const auto exact = Chip(rates, voices, PaulaEngine::Exact);
            const auto steps = Chip(rates, voices, PaulaEngine::Steps);
            Error e;
            for (int call = 0; call < 30; call++) {
                Drive(*exact, call);
                Drive(*steps, call);
                const int n = sizes[call % 9];
                std::vector<float> want(2 * n), got(2 * n);
                exact->Render(want.data(), n);
                steps->Render(got.data(), n);
                e.Add(got, want);
                // The voices move on exactly as the exact engine's.
                for (int v = 0; v < voices; v++)
                    ASSERT_EQ(std::make_tuple(steps->Voices[v].SamplePos, steps->Voices[v].PeriodLeft,
                                              steps->Voices[v].VolPhase, Bits(steps->Voices[v].Level)),
                              std::make_tuple(exact->Voices[v].SamplePos, exact->Voices[v].PeriodLeft,
                                              exact->Voices[v].VolPhase, Bits(exact->Voices[v].Level)))
                        << "call " << call << ", voice " << v;
            }
            ExpectWithinBounds(e);
        }
    }
}

TEST(StepsEngine, ItsFramesAheadGiveTheFloatsOfItsPlainSumsWithEveryKernel)
{
    // Requests of every size, passes over stretches as a seek and a thread's
    // segment make them, and a change of rate while the song plays.
    const int sizes[] = {777, 1, 64, 3001, 41, 5000};
    for (const PaulaKernel kernel : PAULAKERNELS) {
        if (!SelectPaulaKernel(kernel)) {
            std::printf("[ SKIPPED  ] the %s kernel: this CPU lacks it\n", PaulaKernelName(kernel));
            continue;
        }
        for (const Rates& rates : RATES)
        for (int voices : {1, 4, 6, 32}) {
            SCOPED_TRACE(std::string(PaulaKernelName(kernel)) + ", " + rates.Name + ", " + std::to_string(voices) + " voices");
            const auto fast = Chip(rates, voices, PaulaEngine::Steps), plain = Chip(rates, voices, PaulaEngine::Steps);
            for (int call = 0; call < 16; call++) {
                for (Paula* chip : {fast.get(), plain.get()}) {
                    Drive(*chip, call);
                    if (call % 5 == 3) {
                        chip->Pass(3000 + call * 100, false);
                        chip->Pass(chip->LapFrames(), true);
                    }
                    if (call == 9)
                        chip->SetRates(PALCLOCK, 44100);
                }
                const int n = sizes[call % 6];
                std::vector<float> got(2 * n), want(2 * n);
                fast->Render(got.data(), n);
                plain->RenderStepsPlain(want.data(), n);
                ASSERT_TRUE(SameBits(got, want)) << "call " << call;
            }
        }
    }
    SelectPaulaKernel(BestPaulaKernel());
}

TEST(StepsEngine, ItsFloatsDoNotDependOnHowTheRequestsAreCut)
{
    const auto render = [](const std::vector<int>& sizes) {
        const auto chip = Chip(RATES[0], 6, PaulaEngine::Steps);
        std::vector<float> out;
        int done = 0;
        for (int call = 0; done < 20000; call++) {
            // The player acts at the same frames whatever the request sizes.
            if (done % 2000 == 0)
                Drive(*chip, done / 2000);
            const int n = std::min(sizes[call % sizes.size()], 2000 - done % 2000);
            std::vector<float> part(2 * n);
            chip->Render(part.data(), n);
            out.insert(out.end(), part.begin(), part.end());
            done += n;
        }
        return out;
    };
    const std::vector<float> whole = render({2000});
    EXPECT_TRUE(SameBits(render({1}), whole));
    EXPECT_TRUE(SameBits(render({39, 41, 7, 999}), whole));
}

TEST(StepsEngine, RealModulesSoundAsWithTheExactEngine)
{
    constexpr int PASS = 32768;
    constexpr int PASSES = 20;  // about 14 seconds
    const int played = ForRealModules(
        {
            {"circuslinux-data", "usr/share/games/circuslinux/data/music/finally.mod"},
            {"bugsquish", "usr/share/games/bugsquish/music/corpses.mod"},
            {"tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod"},
        },
        [](const std::vector<std::uint8_t>& file, SoundOptions sound) {
            const auto play = [&](PaulaEngine engine) {
                sound.Engine = engine;
                PlayerRig rig(file, sound);
                std::vector<float> out(2 * PASS * PASSES);
                for (int p = 0; p < PASSES; p++)
                    rig.Board->Render(*rig.Player, &out[2 * PASS * p], PASS);
                return out;
            };
            Error e;
            e.Add(play(PaulaEngine::Steps), play(PaulaEngine::Exact));
            ExpectWithinBounds(e);
        });
    if (played == 0)
        GTEST_SKIP() << "Debian's archive is unreachable: no real module to play";
}

}  // namespace
