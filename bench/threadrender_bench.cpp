// Speed-up of the threaded whole-file renderer: renders the same stretch of a
// module with 1 .. N threads, in rounds that take the thread counts in turn,
// and prints the median frames per second of each, its ratio to one thread,
// and the processor time that all threads together spent against that of one
// thread (the work the threads add, whatever else runs on the cores). Pin it
// to the cores it may use, e.g.
//
//   taskset -c 0-7 build/threadrender_bench [--seconds S] [--runs R] [--threads N | --counts 1,2,4,8]
//                                           [--engine exact|steps] MODULE
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/moduleload.h"
#include "player/format.h"
#include "player/threadrender.h"

namespace {

struct Settings {
    double Seconds = 120.0;  // song time rendered per run
    int Runs = 5;            // rounds; each figure is the median
    std::vector<int> Counts;  // thread counts, the first the one the others are against; 1 .. 8 by default
    PaulaEngine Engine = PaulaEngine::Exact;
    const char* Module = nullptr;
};

bool Parse(int argc, char** argv, Settings& s)
{
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "--seconds" || a == "--runs" || a == "--threads" || a == "--counts" || a == "--engine") &&
            i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--seconds")
                s.Seconds = std::atof(v);
            else if (a == "--runs")
                s.Runs = std::atoi(v);
            else if (a == "--engine")
                s.Engine = std::strcmp(v, "steps") == 0 ? PaulaEngine::Steps : PaulaEngine::Exact;
            else if (a == "--threads")
                for (int t = 1; t <= std::atoi(v); t++)
                    s.Counts.push_back(t);
            else
                for (char* c = const_cast<char*>(v); *c;) {
                    char* end = c;
                    s.Counts.push_back(static_cast<int>(std::strtol(c, &end, 10)));
                    if (end == c || (*end != ',' && *end != '\0'))
                        return false;
                    c = end + (*end == ',');
                }
        } else if (a[0] != '-' && !s.Module) {
            s.Module = argv[i];
        } else {
            return false;
        }
    }
    if (s.Counts.empty())
        for (int t = 1; t <= 8; t++)
            s.Counts.push_back(t);
    return s.Module && s.Seconds > 0.0 && s.Runs >= 1 &&
           std::all_of(s.Counts.begin(), s.Counts.end(), [](int t) { return t >= 1; });
}

// Wall-clock and processor seconds of a run.
struct Times {
    double Wall;
    double Cpu;
};

double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One render of frames with threads workers, from a fresh player over a
// fresh copy of the image.
Times TimeRender(const std::vector<std::uint8_t>& loaded, int channels, std::int64_t frames, int threads,
                 PaulaEngine engine)
{
    auto image = std::make_unique<std::uint8_t[]>(IMAGESIZE);
    std::memcpy(image.get(), loaded.data(), IMAGESIZE);
    auto player = std::make_unique<ModPlayer>(image.get(), channels);
    SoundOptions options;
    options.Engine = engine;
    auto board = std::make_unique<Machine>(options, player->Channels());
    volatile float keep = 0.0f;
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    ThreadRender(*board, *player, frames, threads, [&keep](float* out, int count) {
        keep = keep + out[2 * count - 1];
        return true;
    });
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds() - cpu};
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    Settings s;
    if (!Parse(argc, argv, s)) {
        std::fprintf(stderr, "usage: threadrender_bench [--seconds S] [--runs R] [--threads N | --counts 1,2,4] [--engine E] MODULE\n");
        return 1;
    }
    std::vector<std::uint8_t> image(IMAGESIZE, 0);
    const ModuleLoad load = LoadModule(s.Module, image.data());
    if (load.FailedCall) {
        std::fprintf(stderr, "threadrender_bench: cannot read %s: %s\n", s.Module, std::strerror(load.Errno));
        return 1;
    }
    const PreparedModule module = PrepareModule(image.data(), static_cast<std::size_t>(load.Bytes));
    if (!module.Format.Playable) {
        std::fprintf(stderr, "threadrender_bench: %s is not a MOD module\n", s.Module);
        return 1;
    }
    const auto frames = static_cast<std::int64_t>(s.Seconds * OUTRATE);
    const std::size_t counts = s.Counts.size();
    std::vector<std::vector<double>> wall(counts), cpu(counts);
    for (int r = 0; r < s.Runs; r++)
        for (std::size_t i = 0; i < counts; i++) {
            const Times run = TimeRender(image, module.Format.Channels, frames, s.Counts[i], s.Engine);
            wall[i].push_back(run.Wall);
            cpu[i].push_back(run.Cpu);
        }
    std::printf("%s, %.0f s of song on the model clock, %s engine, median of %d\n", s.Module, s.Seconds,
                s.Engine == PaulaEngine::Steps ? "steps" : "exact", s.Runs);
    std::printf("threads  M frames/s  speed-up  cpu time\n");
    const double oneWall = Median(wall[0]), oneCpu = Median(cpu[0]);
    for (std::size_t i = 0; i < counts; i++) {
        const double w = Median(wall[i]), c = Median(cpu[i]);
        std::printf("%7d  %11.2f  %8.2f  %8.2f\n", s.Counts[i], static_cast<double>(frames) / w / 1e6, oneWall / w,
                    c / oneCpu);
    }
    return 0;
}
