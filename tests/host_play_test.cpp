// The real binary against the real PortAudio and ALSA on a machine without a
// sound card: ALSA's default device is either missing or a file, and what the
// program plays is compared float for float with the player run here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

// What the host writes per pass and how many passes make a whole play.
constexpr int PASSFRAMES = 32768;
constexpr int PASSES = 1464;
constexpr std::size_t FRAMEBYTES = 2 * sizeof(float);
constexpr std::size_t PASSBYTES = PASSFRAMES * FRAMEBYTES;

std::vector<std::uint8_t> Bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

std::string Banner(const char* title)
{
    return std::string("\x1b[H\x1b[JQuarnel\ncurrently playing: ") + title + "\nPlaying for 1000 seconds.\n^C to stop\n";
}

// The first frame at which two runs of floats differ, or -1.
long FirstDifference(const float* a, const float* b, long frames)
{
    for (long f = 0; f < frames; f++)
        if (std::memcmp(a + 2 * f, b + 2 * f, FRAMEBYTES) != 0)
            return f;
    return -1;
}

// Reads a file that a running program is still writing, waiting for bytes
// that have not arrived yet until the program has ended.
class GrowingFile {
public:
    GrowingFile(std::string path, pid_t writer) : Path(std::move(path)), Writer(writer) {}
    ~GrowingFile()
    {
        if (Fd >= 0)
            close(Fd);
    }

    // Fills n bytes; false when the program ended before writing them all.
    bool Read(void* to, std::size_t n)
    {
        char* p = static_cast<char*>(to);
        while (n > 0) {
            if (Fd < 0)
                Fd = open(Path.c_str(), O_RDONLY);
            const ssize_t got = Fd >= 0 ? read(Fd, p, n) : 0;
            if (got > 0) {
                p += got;
                n -= static_cast<std::size_t>(got);
                continue;
            }
            if (Ended)
                return false;
            // Checked before the next read, so that bytes written just before
            // the end are still taken.
            Ended = Exited();
            if (!Ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The program's exit status, waiting for it if need be.
    int Status()
    {
        if (!Ended)
            Code = WaitProgram(Writer);
        Ended = true;
        return Code;
    }

private:
    bool Exited()
    {
        int status = 0;
        if (waitpid(Writer, &status, WNOHANG) != Writer)
            return false;
        Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    std::string Path;
    pid_t Writer;
    int Fd = -1;
    bool Ended = false;
    int Code = -1;
};

TEST(HostPlay, NoDefaultDeviceGivesTheFourLines)
{
    TempDir dir;
    WriteFile(dir / "asound.conf", AlsaNoDeviceConfig());
    std::string module(2000, '\0');
    module.replace(TAGOFFSET, 4, "M.K.");
    WriteFile(dir / "m.mod", module);
    const RunResult r = RunProgram({BinaryPath("quarnel"), dir / "m.mod"}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "Error: No default output device.\n"
                     "An error occured while using the portaudio stream\n"
                     "Error number: 0\n"
                     "Error message: Success\n");
}

// The one whole play of the suite: 1464 passes of 32768 stereo frames, about
// two and a half minutes of rendering in each of the two processes, which run
// side by side.
TEST(HostPlay, WholePlayOfTheExampleIsThePlayersSound)
{
    const std::string module = BinaryPath("example.mod");
    const std::string bytes = ReadFile(module);
    ASSERT_FALSE(bytes.empty()) << module << " is missing: it is built with the example_mod target";
    TempDir dir;
    WriteFile(dir / "asound.conf", AlsaCaptureConfig(dir / "capture.raw"));
    const pid_t pid = StartProgram({BinaryPath("quarnel"), module}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}},
                                   "/dev/null", dir / "out", dir / "err");
    ASSERT_GT(pid, 0);
    GrowingFile capture(dir / "capture.raw", pid);

    PlayerRig rig(Bytes(bytes));
    std::vector<float> expected(2 * PASSFRAMES), got(2 * PASSFRAMES);
    for (int pass = 0; pass < PASSES; pass++) {
        rig.Render(expected.data(), PASSFRAMES);
        if (!capture.Read(got.data(), PASSBYTES)) {
            ADD_FAILURE() << "the capture ended in pass " << pass;
            break;
        }
        const long f = FirstDifference(got.data(), expected.data(), PASSFRAMES);
        if (f >= 0) {
            ADD_FAILURE() << "pass " << pass << ", frame " << f << ": played " << got[2 * f] << ", " << got[2 * f + 1]
                          << "; the player gives " << expected[2 * f] << ", " << expected[2 * f + 1];
            kill(pid, SIGKILL);
            break;
        }
    }
    char extra;
    EXPECT_FALSE(capture.Read(&extra, 1)) << "more than " << PASSES << " passes were played";

    EXPECT_EQ(capture.Status(), 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "capture.raw").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 383778816);
    EXPECT_EQ(ReadFile(dir / "out"), Banner(rig.Player->Title()) + "Bye bye!.\n");
    EXPECT_EQ(ReadFile(dir / "err"), "");
}

// A module larger than a pipe's buffer whose first note comes from its last
// bytes: a read that stopped early would leave that note silent.
ModWriterSong PipeSong()
{
    ModWriterSong song;
    song.Title = "through a pipe";
    song.Sample(1).Data.resize(120000);
    for (std::size_t i = 0; i < song.Sample(1).Data.size(); i++)
        song.Sample(1).Data[i] = static_cast<std::int8_t>((i * 13) % 256 - 128);
    song.Sample(2).Data = RampSample(64);
    song.Sample(2).LoopLength = 32;
    song.Cell(0, 0, 0) = {2, 428, 0, 0};
    song.Cell(0, 0, 1) = {1, 214, 0xC, 20};
    return song;
}

// A module read from a pipe sounds as the player makes it from the same
// bytes. Only the first seconds are captured; the program then ends on the
// closed capture pipe, and only the captured bytes matter.
TEST(HostPlay, ModuleFromAPipePlaysTheSame)
{
    constexpr long FRAMES = 2 * 48000;
    const std::vector<std::uint8_t> module = WriteMod(PipeSong());
    ASSERT_GT(module.size(), 65536u);
    PlayerRig rig(module);
    std::vector<float> expected(2 * FRAMES);
    rig.Render(expected.data(), FRAMES);

    const struct {
        const char* Name;
        bool Stdin;  // the path is /dev/stdin and standard input is the pipe
    } cases[] = {{"a FIFO named on the command line", false}, {"/dev/stdin from a FIFO", true}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string capture = dir / "capture.raw";
        WriteFile(dir / "asound.conf", AlsaCaptureConfig("|head -c " + std::to_string(FRAMES * FRAMEBYTES) + " > " + capture));
        FifoFeeder feeder(dir / "pipe", std::string(module.begin(), module.end()));
        const RunResult r = RunProgram({BinaryPath("quarnel"), c.Stdin ? "/dev/stdin" : dir / "pipe"},
                                       {{"ALSA_CONFIG_PATH", dir / "asound.conf"}}, c.Stdin ? dir / "pipe" : "/dev/null");
        feeder.Finish();
        const std::string banner = Banner("through a pipe");
        EXPECT_EQ(r.Out.substr(0, banner.size()), banner) << c.Name;

        const std::string got = ReadFile(capture);
        ASSERT_EQ(got.size(), FRAMES * FRAMEBYTES) << c.Name;
        const long f = FirstDifference(reinterpret_cast<const float*>(got.data()), expected.data(), FRAMES);
        EXPECT_EQ(f, -1) << c.Name << ": the first frame that differs";
    }
}

}  // namespace
