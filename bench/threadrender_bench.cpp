// Speed-up of the threaded whole-file renderer: renders the same stretch of a
// module with 1 .. N threads, in rounds that take the thread counts in turn,
// and prints the median frames per second of each and its ratio to one
// thread. Pin it to the cores it may use, e.g.
//
//   taskset -c 0-7 build/threadrender_bench [--seconds S] [--runs R] [--threads N] MODULE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/moduleload.h"
#include "player/threadrender.h"

namespace {

struct Settings {
    double Seconds = 120.0;  // song time rendered per run
    int Runs = 5;            // rounds; each figure is the median
    int Threads = 8;         // thread counts 1 .. Threads
    const char* Module = nullptr;
};

bool Parse(int argc, char** argv, Settings& s)
{
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "--seconds" || a == "--runs" || a == "--threads") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--seconds")
                s.Seconds = std::atof(v);
            else if (a == "--runs")
                s.Runs = std::atoi(v);
            else
                s.Threads = std::atoi(v);
        } else if (a[0] != '-' && !s.Module) {
            s.Module = argv[i];
        } else {
            return false;
        }
    }
    return s.Module && s.Seconds > 0.0 && s.Runs >= 1 && s.Threads >= 1;
}

// Seconds one render of frames takes with threads workers, from a fresh
// player over a fresh copy of the image.
double TimeRender(const std::vector<std::uint8_t>& loaded, std::int64_t frames, int threads)
{
    auto image = std::make_unique<std::uint8_t[]>(IMAGESIZE);
    std::memcpy(image.get(), loaded.data(), IMAGESIZE);
    auto chip = std::make_unique<Paula>();
    auto player = std::make_unique<ModPlayer>(chip.get(), image.get());
    volatile float keep = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    ThreadRender(*player, frames, threads, [&keep](float* out, int count) {
        keep = keep + out[2 * count - 1];
        return true;
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    Settings s;
    if (!Parse(argc, argv, s)) {
        std::fprintf(stderr, "usage: threadrender_bench [--seconds S] [--runs R] [--threads N] MODULE\n");
        return 1;
    }
    std::vector<std::uint8_t> image(IMAGESIZE, 0);
    const ModuleLoad load = LoadModule(s.Module, image.data());
    if (load.FailedCall) {
        std::fprintf(stderr, "threadrender_bench: cannot read %s: %s\n", s.Module, std::strerror(load.Errno));
        return 1;
    }
    const auto frames = static_cast<std::int64_t>(s.Seconds * OUTRATE);
    std::vector<std::vector<double>> times(static_cast<std::size_t>(s.Threads));
    for (int r = 0; r < s.Runs; r++)
        for (int t = 1; t <= s.Threads; t++)
            times[static_cast<std::size_t>(t - 1)].push_back(TimeRender(image, frames, t));
    std::printf("%s, %.0f s of song, median of %d\n", s.Module, s.Seconds, s.Runs);
    std::printf("threads  M frames/s  speed-up\n");
    double one = 0.0;
    for (int t = 1; t <= s.Threads; t++) {
        std::vector<double>& v = times[static_cast<std::size_t>(t - 1)];
        std::sort(v.begin(), v.end());
        const double rate = static_cast<double>(frames) / v[v.size() / 2];
        if (t == 1)
            one = rate;
        std::printf("%7d  %11.2f  %8.2f\n", t, rate / 1e6, rate / one);
    }
    return 0;
}
