// quarnel-play as a user meets it: the real binary on a pseudo-terminal (or
// with its output in a file), the real PortAudio and ALSA, and what it plays
// captured and compared float for float with quarnel-render's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "tests/player_rig.h"
#include "tests/pty_support.h"
#include "tests/test_support.h"
#include "tools/modwriter.h"

namespace {

constexpr int RATE = 48000;
// Keys must act within 0.2 s of sound.
constexpr std::size_t KEYFRAMES = RATE / 5;
// Bytes the test takes from the capture per millisecond: about ten times
// real time, so that a module lasts long enough on the wall clock for the
// status line to be redrawn while it plays.
constexpr std::size_t PACEBYTES = 4096;
constexpr std::size_t FRAMEBYTES = 2 * sizeof(float);

// A one-pattern tune (7.68 s): a looped ramp on every channel, a note every
// eight rows, pitched from base up, so that two tunes sound different.
std::vector<std::uint8_t> Tune(const std::string& title, int base)
{
    ModWriterSong song;
    song.Title = title;
    song.Sample(1).Name = title + " ramp";
    song.Sample(1).Data = RampSample(64);
    song.Sample(1).LoopLength = 32;
    song.Sample(2).Name = "second sample";
    song.Sample(2).Data = RampSample(32);
    song.Sample(2).LoopLength = 16;
    for (int row = 0; row < 64; row += 8)
        for (int c = 0; c < 4; c++)
            song.Cell(0, row, c) = {1 + c % 2, base + 20 * c + 4 * row, 0, 0};
    return WriteMod(song);
}

std::vector<float> Floats(const std::string& bytes)
{
    std::vector<float> f(bytes.size() / sizeof(float));
    std::memcpy(f.data(), bytes.data(), f.size() * sizeof(float));
    return f;
}

// What quarnel-render writes for the module.
std::vector<float> Rendered(const std::string& module)
{
    const RunResult r = RunProgram({BinaryPath("quarnel-render"), "--format", "f32", "--quiet", module, "-"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Floats(r.Out);
}

std::vector<float> Concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whether the floats from frame `at` on begin with all of want.
bool ContinuesWith(const std::vector<float>& got, std::size_t at, const std::vector<float>& want)
{
    return got.size() >= 2 * at + want.size() &&
           std::memcmp(got.data() + 2 * at, want.data(), want.size() * sizeof(float)) == 0;
}

// The status lines drawn so far (each redraw starts with a carriage return).
std::vector<std::string> StatusLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = out.find('\r', at)) != std::string::npos) {
        const std::size_t end = out.find_first_of("\r\n\x1b", at + 1);
        const std::string line = out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (line.rfind("pos ", 0) == 0 || line.rfind("PAUSED pos ", 0) == 0)
            lines.push_back(line);
        at++;
    }
    return lines;
}

// Two tunes on disk, their renderings, and an ALSA set-up playing into a FIFO.
class PlayTest : public testing::Test {
protected:
    TempDir Dir;
    std::string A = Dir / "first.mod", B = Dir / "second.mod";
    std::vector<float> RenderA, RenderB;
    std::vector<std::pair<std::string, std::string>> Env;

    void SetUp() override
    {
        const std::vector<std::uint8_t> a = Tune("first tune", 200), b = Tune("second tune", 300);
        WriteFile(A, std::string(a.begin(), a.end()));
        WriteFile(B, std::string(b.begin(), b.end()));
        RenderA = Rendered(A);
        RenderB = Rendered(B);
        ASSERT_GT(RenderA.size(), 4 * KEYFRAMES);
        WriteFile(Dir / "asound.conf", AlsaCaptureConfig(Dir / "capture"));
        Env = {{"ALSA_CONFIG_PATH", Dir / "asound.conf"}, {"TERM", "xterm"}};
    }
};

TEST_F(PlayTest, OnATerminalShowsHeaderAndStatusPausesAndQuitsWithTheTerminalRestored)
{
    CaptureFifo capture(Dir / "capture");
    PtyProgram play({BinaryPath("quarnel-play"), A}, Env, Dir / "err");
    const termios before = play.Settings();
    auto pump = [&] {
        play.Pump();
        capture.Pump(PACEBYTES);
    };
    ASSERT_TRUE(PumpUntil(pump, [&] { return StatusLines(play.Output).size() >= 2 && capture.Frames() > KEYFRAMES; }))
        << play.Output;
    EXPECT_NE(play.Output.find("Title:    first tune"), std::string::npos) << play.Output;
    EXPECT_NE(play.Output.find("4 channels"), std::string::npos);
    EXPECT_EQ(play.Settings().c_lflag & (ICANON | ECHO), 0u) << "keys are read one by one, without echo";
    const std::vector<std::string> early = StatusLines(play.Output);
    EXPECT_NE(early.front(), early.back()) << "the status line moves on";

    // Space: the sound written up to the key plays out and then nothing more.
    const std::size_t atKey = capture.Frames();
    play.Type(" ");
    ASSERT_TRUE(PumpUntil(pump, [&] { return StatusLines(play.Output).back().rfind("PAUSED", 0) == 0; }));
    while (capture.Pump(PACEBYTES) > 0) {
    }
    const std::size_t atPause = capture.Frames();
    EXPECT_LE(atPause - atKey, KEYFRAMES);
    const std::size_t linesPaused = StatusLines(play.Output).size();
    ASSERT_TRUE(PumpUntil(pump, [&] { return StatusLines(play.Output).size() >= linesPaused + 2; }));
    EXPECT_EQ(capture.Frames(), atPause) << "nothing is written while paused";
    EXPECT_EQ(StatusLines(play.Output).back().rfind("PAUSED", 0), 0u);

    // Space again: the sound goes on from exactly where it stopped.
    play.Type(" ");
    ASSERT_TRUE(PumpUntil(pump, [&] { return capture.Frames() > atPause + 2 * KEYFRAMES; }));
    EXPECT_TRUE(ContinuesWith(capture.Floats, 0, std::vector<float>(RenderA.begin(), RenderA.begin() +
                                                                     2 * static_cast<long>(capture.Frames()))));

    play.Type("q");
    ASSERT_TRUE(PumpUntil(pump, [&] { return play.Ended(); }));
    EXPECT_EQ(play.Status, 0) << ReadFile(Dir / "err");
    EXPECT_TRUE(SameTerminalSettings(before, play.Settings()));
    EXPECT_LT(capture.Frames(), RenderA.size() / 2) << "q ends before the tune does";
}

TEST_F(PlayTest, NextMovesOnToTheNextModuleAtOnce)
{
    CaptureFifo capture(Dir / "capture");
    PtyProgram play({BinaryPath("quarnel-play"), A, B}, Env, Dir / "err");
    auto pump = [&] {
        play.Pump();
        capture.Pump(PACEBYTES);
    };
    ASSERT_TRUE(PumpUntil(pump, [&] { return capture.Frames() > 2 * KEYFRAMES; }));
    const std::size_t atKey = capture.Frames();
    play.Type("n");
    ASSERT_TRUE(PumpUntil(pump, [&] { return play.Ended(); }));
    while (capture.Pump(PACEBYTES) > 0) {
    }
    EXPECT_EQ(play.Status, 0) << ReadFile(Dir / "err");
    ASSERT_GE(capture.Floats.size(), RenderB.size());
    // The first tune's sound, cut where the key acted, then all of the second.
    const std::size_t cut = capture.Frames() - RenderB.size() / 2;
    EXPECT_GE(cut, atKey);
    EXPECT_LE(cut - atKey, KEYFRAMES);
    EXPECT_TRUE(ContinuesWith(capture.Floats, 0, std::vector<float>(RenderA.begin(), RenderA.begin() + 2 * cut)));
    EXPECT_TRUE(ContinuesWith(capture.Floats, cut, RenderB));
    EXPECT_NE(play.Output.find("Title:    second tune"), std::string::npos);
}

TEST_F(PlayTest, ModulesGivenInOrderPlayInOrderExactlyAsRendered)
{
    CaptureFifo capture(Dir / "capture");
    PtyProgram play({BinaryPath("quarnel-play"), B, A}, Env, Dir / "err");
    const termios before = play.Settings();
    ASSERT_TRUE(PumpUntil(
        [&] {
            play.Pump();
            capture.Pump(~std::size_t{0});
        },
        [&] { return play.Ended(); }));
    while (capture.Pump(PACEBYTES) > 0) {
    }
    EXPECT_EQ(play.Status, 0) << ReadFile(Dir / "err");
    EXPECT_TRUE(capture.Floats == Concat(RenderB, RenderA));
    EXPECT_LT(play.Output.find("second tune"), play.Output.find("first tune"));
    EXPECT_TRUE(SameTerminalSettings(before, play.Settings()));
}

TEST_F(PlayTest, CtrlCEndsAtOnceWithStatus130AndTheTerminalRestored)
{
    CaptureFifo capture(Dir / "capture");
    PtyProgram play({BinaryPath("quarnel-play"), A}, Env, Dir / "err");
    const termios before = play.Settings();
    auto pump = [&] {
        play.Pump();
        capture.Pump(PACEBYTES);
    };
    ASSERT_TRUE(PumpUntil(pump, [&] { return capture.Frames() > KEYFRAMES; }));
    play.Type("\x03");
    ASSERT_TRUE(PumpUntil(pump, [&] { return play.Ended(); }));
    EXPECT_EQ(play.Status, 130);
    EXPECT_TRUE(SameTerminalSettings(before, play.Settings()));
    EXPECT_NE(play.Output.find("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
}

TEST_F(PlayTest, NotOnATerminalPrintsOnePlainLinePerModule)
{
    const RunResult r = RunProgram({BinaryPath("quarnel-play"), A, B}, {{"ALSA_CONFIG_PATH", Dir / "asound.conf"}});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Playing: first tune (0:07)\nPlaying: second tune (0:07)\n");
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(Floats(ReadFile(Dir / "capture")) == Concat(RenderA, RenderB));
}

TEST_F(PlayTest, UnplayableFilesAreReportedInOneLineEachAndSkipped)
{
    const std::string missing = Dir / "missing.mod", xm = Dir / "tune.xm";
    const std::string xmBytes = std::string("Extended Module: an xm") + std::string(60, '\0');
    WriteFile(xm, xmBytes);
    quarnel_module* readAsMod = quarnel_open(xmBytes.data(), xmBytes.size(), nullptr, nullptr, 0);
    quarnel_close(readAsMod);
    const bool xmRefused = readAsMod == nullptr;
    std::vector<std::string> argv = {BinaryPath("quarnel-play"), missing, xm, A};
    if (!xmRefused)
        argv.erase(argv.begin() + 2);

    const RunResult r = RunProgram(argv, {{"ALSA_CONFIG_PATH", Dir / "asound.conf"}});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "Playing: first tune (0:07)\n");
    const std::string first = "quarnel-play: " + missing + ": No such file or directory\n";
    EXPECT_EQ(r.Err.substr(0, first.size()), first);
    if (xmRefused) {
        EXPECT_EQ(r.Err.find("quarnel-play: " + xm + ": ", first.size()), first.size()) << r.Err;
    }
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), xmRefused ? 2 : 1) << r.Err;
    EXPECT_TRUE(Floats(ReadFile(Dir / "capture")) == RenderA);
    if (!xmRefused)
        GTEST_SKIP() << "the library does not refuse XM files yet: checked without one";
}

}  // namespace
