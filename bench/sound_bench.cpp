// What each machine model costs: the whole player (replayer, chip and the
// analogue stages) on a busy four-channel module, for every clock and
// filter at the common rates, in frames per second.
//
//   build/sound_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "player/machine.h"
#include "player/modplayer.h"
#include "tools/modwriter.h"

namespace {

// Frames per request, as the player host asks.
constexpr int PASS = 32768;

// Every channel busy with a new note on every row.
std::vector<std::uint8_t> BusyModule()
{
    ModWriterSong song;
    std::vector<std::int8_t> data(2000);
    // The sum is unsigned, so subtracting 128 can wrap, and the cast brings it back to a signed
    // byte. At i = 10 it is 370 + 14 = 384, which leaves 128 after % 256 and becomes sample value
    // 0.
    for (std::size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<std::int8_t>((i * 37 + i * i / 7) % 256 - 128);
    song.Sample(1).Data = data;
    song.Sample(1).LoopStart = 200;
    song.Sample(1).LoopLength = 800;
    // The index stays within 13 .. 48. Row 0 takes entries 13, 20, 27 and 34 and row 1 takes 18,
    // 25, 32 and 39: a step of 5 modulo 36 never repeats a channel's note on the next row.
    for (int row = 0; row < 64; row++)
        for (int c = 0; c < 4; c++)
            song.Cell(0, row, c) = {1, BasePTable[13 + (row * 5 + c * 7) % 36], 0, 0};
    return WriteMod(song);
}

void Render(benchmark::State& state, SoundOptions sound)
{
    // Declared before the player, which is given its address, so that it is destroyed after it.
    // The module must fit in IMAGESIZE bytes; the rest stays zero.
    std::vector<std::uint8_t> image(IMAGESIZE, 0);
    const std::vector<std::uint8_t> file = BusyModule();
    std::copy(file.begin(), file.end(), image.begin());
    auto player = std::make_unique<ModPlayer>(image.data(), 4, sound);
    auto board = std::make_unique<Machine>(sound, player->Channels());
    std::vector<float> out(2 * PASS);
    // Setup stays outside the timed loop. Player and board carry their state from pass to pass, so
    // successive passes render successive stretches of the song.
    for (auto _ : state) {
        board->Render(*player, out.data(), PASS);
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides the total by the measured time: 100 passes in 2 s give 3276800 / 2 = 1638400
    // frames/s.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * PASS,
                                                    benchmark::Counter::kIsRate);
}

void Register()
{
    const struct {
        const char* Name;
        Clock Machine;
    } clocks[] = {{"model", Clock::Model}, {"pal", Clock::Pal}, {"ntsc", Clock::Ntsc}};
    const struct {
        const char* Name;
        AnalogFilter Filter;
        Led LedMode;
    } filters[] = {{"none", AnalogFilter::None, Led::Default},
                   {"a500", AnalogFilter::A500, Led::Default},
                   {"a1200", AnalogFilter::A1200, Led::Default},
                   {"a500+led", AnalogFilter::A500, Led::On}};
    // 3 rates, 3 clocks and 4 filter settings make 36 benchmarks, with names such as
    // Player/pal/48000/a500+led.
    for (int rate : {48000, 44100, 96000})
        for (const auto& c : clocks)
            for (const auto& f : filters) {
                SoundOptions sound;
                sound.Clock = c.Machine;
                sound.Rate = rate;
                sound.Filter = f.Filter;
                sound.Led = f.LedMode;
                const std::string name = std::string("Player/") + c.Name + "/" + std::to_string(rate) + "/" + f.Name;
                benchmark::RegisterBenchmark(name.c_str(), Render, sound);
            }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
