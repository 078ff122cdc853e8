// Speed of the chip model, for every kernel this CPU runs and for the plain
// form: Paula::Render on a busy four-voice signal; busy generated modules of
// 4, 8 and 16 channels through the player; the filter alone, on
// batches of 40 frames as Render forms them, also through the probes of
// other ring layouts (filter_probes.h); and the refills alone (4, 6 and 8
// voices filling the rings). Besides time, each reports frames per second and
// cycles per frame, at a core clock measured with a chain of dependent
// additions, and the filter its multiply-adds per cycle.
//
//   build/paula_bench [--benchmark_filter=Filter] [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/filter_probes.h"
#include "paula/kernel.h"
#include "paula/kernels.h"
#include "paula/paula.h"
#include "player/format.h"
#include "player/machine.h"
#include "player/modplayer.h"
#include "tools/modwriter.h"

namespace {

// Frames per player tick at the default tempo: the size of a typical request.
constexpr int TICKFRAMES = OUTRATE / OUTFPS;
// Frames between two refills: the size of a typical filter batch.
constexpr int BATCH = 40;
// Internal ticks a refill renders between two such batches.
constexpr int REFILLTICKS = 3117;
// Multiply-adds per frame: four sums over the taps in use.
constexpr double MULADDS = 4.0 * (LASTTAP - FIRSTTAP + 1);

// Cycles per second of the core, from a chain of dependent additions of one
// cycle each.
double CoreClock()
{
    static const double hz = [] {
        constexpr long ROUNDS = 200000000;
        constexpr int CHAIN = 4;  // additions per round
        std::uint64_t x = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < ROUNDS; i++) {
#if defined(__x86_64__)
            asm volatile("add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0" : "+r"(x) : "r"(i));
#else
            for (int c = 0; c < CHAIN; c++) {
                x += static_cast<std::uint64_t>(i);
                benchmark::DoNotOptimize(x);
            }
#endif
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(x);
        return CHAIN * static_cast<double>(ROUNDS) / seconds;
    }();
    return hz;
}

// Measures the benchmark loop itself, so that cycles per frame need no rate
// arithmetic in the counters.
class Timed {
public:
    explicit Timed(benchmark::State& state) : State(state), Start(std::chrono::steady_clock::now()) {}
    ~Timed()
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        if (Frames <= 0.0 || seconds <= 0.0)
            return;
        State.counters["frames/s"] = Frames / seconds;
        State.counters["cycles/frame"] = seconds * CoreClock() / Frames;
        if (Muladds)
            State.counters["muladds/cycle"] = Frames * MULADDS / (seconds * CoreClock());
    }
    double Frames = 0.0;  // output frames the loop produced
    bool Muladds = false; // whether the frames were filtered

private:
    benchmark::State& State;
    std::chrono::steady_clock::time_point Start;
};

// Four voices on pseudo-random samples of different lengths and loops.
struct BusySamples {
    static constexpr int LENGTH = 4000;
    std::int8_t Data[4][LENGTH];
    BusySamples()
    {
        std::uint32_t seed = 1;
        for (auto& sample : Data)
            for (std::int8_t& b : sample) {
                seed = seed * 1664525u + 1013904223u;
                b = static_cast<std::int8_t>(seed >> 24);
            }
    }
};
const BusySamples SAMPLES;

// What a player does on every tick: new periods and volumes (now and then
// full or silent), and now and then a new note.
void PlayerTick(Paula& chip, int tick)
{
    for (int i = 0; i < chip.VoiceCount; i++) {
        Paula::Voice& v = chip.Voices[i];
        v.Period = 113 + (tick * 37 + i * 211) % 795;
        v.Volume = (tick * 7 + i * 19) % 80;
        if ((tick + i) % 6 == 0)
            v.Trigger(SAMPLES.Data[i % 4], BusySamples::LENGTH, 1000 + 500 * (i % 4), (tick * 131) % 2000);
    }
}

std::unique_ptr<Paula> BusyChip(int voices = 4)
{
    auto chip = std::make_unique<Paula>();
    chip->VoiceCount = voices;
    for (int i = 0; i < voices; i++)
        chip->Voices[i].Trigger(SAMPLES.Data[i % 4], BusySamples::LENGTH, BusySamples::LENGTH, 0);
    PlayerTick(*chip, 0);
    return chip;
}

// Runs body with kernel selected, and the best one again afterwards.
template <class Body>
void WithKernel(benchmark::State& state, PaulaKernel kernel, Body body)
{
    if (!SelectPaulaKernel(kernel)) {
        state.SkipWithError("this CPU cannot run the kernel");
        return;
    }
    body();
    SelectPaulaKernel(BestPaulaKernel());
}

void Render(benchmark::State& state, PaulaKernel kernel, PaulaEngine engine)
{
    WithKernel(state, kernel, [&] {
        const auto chip = BusyChip();
        chip->Engine = engine;
        std::vector<float> out(2 * TICKFRAMES);
        int tick = 0;
        Timed timed(state);
        for (auto _ : state) {
            PlayerTick(*chip, ++tick);
            chip->Render(out.data(), TICKFRAMES);
            benchmark::DoNotOptimize(out.data());
        }
        timed.Frames = static_cast<double>(state.iterations()) * TICKFRAMES;
        timed.Muladds = true;
    });
}

// The filter alone through sums, a kernel's or a probe's, on batches of BATCH
// frames as Render forms them, over rings full of signal.
void FilterBatches(benchmark::State& state, FilterSums sums, bool probe)
{
    const auto chip = BusyChip();
    std::vector<float> out(2 * 4 * TICKFRAMES);
    chip->Render(out.data(), 4 * TICKFRAMES);
    const FilterTables tables = chip->Tables();
    if (probe)
        PrepareFilterProbes(tables);
    int starts[BATCH];
    float batch[4 * BATCH];
    float frac = 0.0f;
    int pos = 0;
    Timed timed(state);
    for (auto _ : state) {
        for (int& s : starts) {
            s = pos;
            frac += READSTEP;
            const int n = static_cast<int>(frac);
            pos = (pos + n) & RINGMASK;
            frac -= static_cast<float>(n);
        }
        sums(tables, starts, BATCH, batch);
        benchmark::DoNotOptimize(batch);
    }
    timed.Frames = static_cast<double>(state.iterations()) * BATCH;
    timed.Muladds = true;
}

void Filter(benchmark::State& state, PaulaKernel kernel)
{
    WithKernel(state, kernel, [&] { FilterBatches(state, LoopsOf(kernel).Sums, false); });
}

// Refills of REFILLTICKS ticks of voices voices, each standing for the BATCH
// frames it feeds; the player changes the voices every tick's worth of refills.
void Refill(benchmark::State& state, PaulaKernel kernel, int voices)
{
    WithKernel(state, kernel, [&] {
        const auto chip = BusyChip(voices);
        int refill = 0;
        Timed timed(state);
        for (auto _ : state) {
            if (++refill % (TICKFRAMES / BATCH) == 0)
                PlayerTick(*chip, refill);
            chip->ReadPos = (chip->ReadPos + REFILLTICKS) & RINGMASK;
            if (kernel == PaulaKernel::Plain)
                chip->Calc(Paula::VoiceSteps::Ticks);
            else
                chip->Calc();
            benchmark::DoNotOptimize(chip->Ring);
        }
        timed.Frames = static_cast<double>(state.iterations()) * BATCH;
    });
}

// A module as busy as they come: a note on every channel on every row, at
// speed 3, with vibrato, slides and volume changes, on looped samples of
// noise at the pitches of three octaves.
std::vector<std::uint8_t> BusyModule(int channels)
{
    ModWriterSong song;
    song.Channels = channels;
    song.Tag = channels == 4 ? "M.K." : std::to_string(channels) + (channels < 10 ? "CHN" : "CH");
    for (int i = 1; i <= 4; i++) {
        ModWriterSample& s = song.Sample(i);
        s.Data.assign(SAMPLES.Data[i - 1], SAMPLES.Data[i - 1] + BusySamples::LENGTH);
        s.LoopStart = 200 * i;
        s.LoopLength = (BusySamples::LENGTH / 2 - 200 * i);
    }
    static const int PERIODS[] = {856, 640, 428, 320, 214, 160, 113, 508};
    static const int EFFECTS[][2] = {{4, 0x46}, {0xA, 0x02}, {0, 0x37}, {1, 0x02}, {0xC, 0x30}, {3, 0x10}, {7, 0x34}};
    song.Cell(0, 0, 0) = {1, 428, 0xF, 3};
    for (int row = 1; row < 64; row++)
        for (int c = 0; c < channels; c++) {
            const int* fx = EFFECTS[(row + c) % 7];
            song.Cell(0, row, c) = {1 + (row + c) % 4, PERIODS[(row * 3 + c) % 8], fx[0], fx[1]};
        }
    return WriteMod(song);
}

// frames of the busy module of channels channels, in requests of a tick,
// as the programs play it.
void Module(benchmark::State& state, int channels, PaulaEngine engine)
{
    const std::vector<std::uint8_t> file = BusyModule(channels);
    std::vector<std::uint8_t> image(IMAGESIZE, 0);
    std::copy(file.begin(), file.end(), image.begin());
    const PreparedModule module = PrepareModule(image.data(), file.size());
    const auto player = std::make_unique<ModPlayer>(image.data(), module.Format.Channels);
    SoundOptions sound;
    sound.Engine = engine;
    const auto board = std::make_unique<Machine>(sound, player->Channels());
    std::vector<float> out(2 * TICKFRAMES);
    Timed timed(state);
    for (auto _ : state) {
        board->Render(*player, out.data(), TICKFRAMES);
        benchmark::DoNotOptimize(out.data());
    }
    timed.Frames = static_cast<double>(state.iterations()) * TICKFRAMES;
}

void Register()
{
    for (int channels : {4, 8, 16}) {
        const std::string name = "Module/" + std::to_string(channels) + "ch";
        benchmark::RegisterBenchmark(name.c_str(), Module, channels, PaulaEngine::Exact);
        benchmark::RegisterBenchmark((name + "/steps").c_str(), Module, channels, PaulaEngine::Steps);
    }
    for (PaulaKernel k : PAULAKERNELS) {
        if (!PaulaKernelRuns(k))
            continue;
        const std::string name = PaulaKernelName(k);
        benchmark::RegisterBenchmark(("Render/" + name).c_str(), Render, k, PaulaEngine::Exact);
        if (k != PaulaKernel::Plain)
            benchmark::RegisterBenchmark(("Filter/" + name).c_str(), Filter, k);
        benchmark::RegisterBenchmark(("Refill/" + name).c_str(), Refill, k, 4);
        // Other voice counts fill by another way.
        for (int voices : {6, 8})
            benchmark::RegisterBenchmark(("Refill/" + name + "/" + std::to_string(voices) + "v").c_str(), Refill, k,
                                         voices);
    }
    // The steps engine on the same signal: its work follows the voices' changes.
    benchmark::RegisterBenchmark("Render/steps", Render, BestPaulaKernel(), PaulaEngine::Steps);
#if defined(__x86_64__)
    // What other ring layouts could give the eight-lane kernel (filter_probes.h).
    if (PaulaKernelRuns(PaulaKernel::Avx2)) {
        const std::pair<const char*, FilterSums> probes[] = {
            {"Probe/line_inside", ProbeLineInside},
            {"Probe/line_inside_wide_taps", ProbeLineInsideWideTaps},
            {"Probe/line_inside_phase_taps", ProbeLineInsidePhaseTaps},
            {"Probe/no_loads", ProbeNoLoads},
        };
        for (const auto& [name, sums] : probes)
            benchmark::RegisterBenchmark(name, FilterBatches, sums, true);
    }
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Register();
    benchmark::AddCustomContext("core clock (GHz)", std::to_string(CoreClock() / 1e9));
    benchmark::AddCustomContext("chip clock", "model, " + std::to_string(PAULARATE) + " Hz");
    // Each multiply-add is two single-precision operations, fused into none.
    benchmark::AddCustomContext("filter limit", std::to_string(static_cast<int>(2 * MULADDS)) +
                                                    " flops per frame; at 32 per cycle (two 8-lane multiplies and two "
                                                    "8-lane adds) " + std::to_string(2 * MULADDS / 32) + " cycles per frame");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
