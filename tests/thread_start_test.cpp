// A system that refuses threads after granting some (near `ulimit -u`, under
// a tight `ulimit -v`) never ends the library's host nor the programs: they
// go on with the threads they got, with the very floats of one thread. The
// refusal comes from a pthread_create that fails from its Nth call on, for
// N = 0, 1 and 3: linked into this test for the library, preloaded into the
// real programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"

extern "C" void ShimGrantThreads(long n);

namespace {

const long GRANTED[] = {0, 1, 3};

std::vector<float> RenderLong(int threads, long granted)
{
    const std::vector<std::uint8_t> file = WriteMod(BusyTune());
    quarnel_settings s;
    quarnel_default_settings(&s);
    s.loops = 0;
    s.threads = threads;
    quarnel_module* m = quarnel_open(file.data(), file.size(), &s, nullptr, 0);
    EXPECT_TRUE(m);
    std::vector<float> out(2 * 300000);
    ShimGrantThreads(granted);
    for (std::size_t done = 0; m && done < out.size() / 2; done += 100000)
        EXPECT_EQ(quarnel_render(m, out.data() + 2 * done, 100000), 100000u);
    ShimGrantThreads(-1);
    quarnel_close(m);
    return out;
}

// The programs under the shim; a sanitizer's runtime need not come first.
std::vector<std::pair<std::string, std::string>> Shimmed(long granted, const std::string& asound)
{
    return {{"LD_PRELOAD", BinaryPath("libthread_shim.so")},
            {"QUARNEL_SHIM_THREADS", std::to_string(granted)},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
            {"ALSA_CONFIG_PATH", asound}};
}

}  // namespace

TEST(ThreadStart, TheLibraryRendersWithTheThreadsItGets)
{
    const std::vector<float> one = RenderLong(1, -1);
    for (long granted : GRANTED)
        EXPECT_TRUE(RenderLong(8, granted) == one) << granted << " threads granted";
}

TEST(ThreadStart, TheProgramsGoOnWithTheThreadsTheyGet)
{
    TempDir dir;
    const std::vector<std::string> modules = {dir / "a.mod", dir / "b.mod", dir / "c.mod", dir / "d.mod"};
    for (const std::string& m : modules)
        WriteTune(m);
    WriteFile(dir / "asound.conf", AlsaCaptureConfig(dir / "played.raw"));
    const std::string RENDER = BinaryPath("quarnel-render");
    struct Case {
        const char* Name;
        std::vector<std::string> Argv;
        std::string Output;   // the file whose bytes must be those of a run with every thread
    };
    std::vector<std::string> batch = {RENDER, "--jobs", "4", "--threads", "8", "--type", "raw", "--output-dir", dir / "out"};
    batch.insert(batch.end(), modules.begin(), modules.end());
    const Case cases[] = {
        {"one rendering", {RENDER, "--force", "--threads", "4", modules[0], dir / "one.raw"}, dir / "one.raw"},
        {"a batch", batch, dir / "out/d.raw"},
        {"quarnel-play", {BinaryPath("quarnel-play"), modules[0]}, dir / "played.raw"},
    };
    for (const Case& c : cases) {
        mkdir((dir / "out").c_str(), 0755);
        const RunResult full = RunProgram(c.Argv, Shimmed(-1, dir / "asound.conf"));
        ASSERT_EQ(full.Status, 0) << c.Name << ": " << full.Err;
        const std::string want = ReadFile(c.Output);
        ASSERT_GT(want.size(), 0u) << c.Name;
        for (long granted : GRANTED) {
            std::system(("rm -rf '" + dir / "out" + "' '" + c.Output + "'").c_str());
            mkdir((dir / "out").c_str(), 0755);
            const RunResult r = RunProgram(c.Argv, Shimmed(granted, dir / "asound.conf"));
            SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(granted) + " threads granted");
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_TRUE(ReadFile(c.Output) == want);
            if (c.Argv == batch && granted > 0) {
                EXPECT_NE(r.Err.find("quarnel-render: the system granted " + std::to_string(granted) +
                                     " of 4 jobs at once (Resource temporarily unavailable); the others wait for them\n"),
                          std::string::npos)
                    << r.Err;
            }
        }
    }
}
