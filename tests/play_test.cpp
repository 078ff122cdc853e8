// quarnel-play as a user meets it: the real binary on a pseudo-terminal (or
// with its output in a file), the real PortAudio and ALSA, and what it plays
// captured and compared float for float with quarnel-render's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "tests/play_support.h"

namespace {

// Two tunes on disk, their renderings, and an ALSA set-up playing into a FIFO.
class PlayTest : public testing::Test {
protected:
    // Must stay the first member: A and B are built from it, and members are initialised in the
    // order they are declared.
    TempDir Dir;
    std::string A = Dir / "first.mod", B = Dir / "second.mod";
    // Interleaved stereo floats, two to a frame: size() / 2 is a count of frames, and frame n
    // starts at index 2 * n.
    std::vector<float> RenderA, RenderB;
    std::vector<std::pair<std::string, std::string>> Env;

    void SetUp() override
    {
        const std::vector<std::uint8_t> a = Tune("first tune", 200), b = Tune("second tune", 300);
        WriteFile(A, std::string(a.begin(), a.end()));
        WriteFile(B, std::string(b.begin(), b.end()));
        RenderA = Rendered(A);
        RenderB = Rendered(B);
        // Rendered reports a failed run without stopping the test, so this fatal check keeps the
        // test body from running on an empty rendering. The limit is 4 * 9600 = 38400 floats,
        // while 7.68 s at RATE is 737280.
        ASSERT_GT(RenderA.size(), 4 * KEYFRAMES);
        WriteFile(Dir / "asound.conf", AlsaCaptureConfig(Dir / "capture"));
        Env = {{"ALSA_CONFIG_PATH", Dir / "asound.conf"}, {"TERM", "xterm"}};
    }
};

TEST_F(PlayTest, OnATerminalShowsHeaderAndStatusPausesAndQuitsWithTheTerminalRestored)
{
    Session run(Dir, {A}, Env);
    // Two status lines are needed because front() and back() are compared below; with one they
    // would be the same line.
    ASSERT_TRUE(run.Until([&] { return StatusLines(run.Play.Output).size() >= 2 && run.Capture.Frames() > KEYFRAMES; }))
        << run.Play.Output;
    EXPECT_NE(run.Play.Output.find("Title:    first tune"), std::string::npos) << run.Play.Output;
    EXPECT_NE(run.Play.Output.find("4 channels"), std::string::npos);
    EXPECT_EQ(run.Play.Settings().c_lflag & (ICANON | ECHO), 0u) << "keys are read one by one, without echo";
    const std::vector<std::string> early = StatusLines(run.Play.Output);
    EXPECT_NE(early.front(), early.back()) << "the status line moves on";

    // Space: the sound written up to the key plays out and then nothing more.
    const std::size_t atKey = run.Capture.Frames();
    run.Play.Type(" ");
    ASSERT_TRUE(run.Until([&] { return StatusLines(run.Play.Output).back().rfind("PAUSED", 0) == 0; }));
    // The PAUSED line can arrive while sound is still in the pipe, so the pipe is emptied before
    // the frames are counted.
    run.Drain();
    const std::size_t atPause = run.Capture.Frames();
    EXPECT_LE(atPause - atKey, KEYFRAMES);
    const std::size_t linesPaused = StatusLines(run.Play.Output).size();
    // Two more redraws show that the program is still running, and Until keeps reading the capture
    // meanwhile, so any sound written during the pause would be counted.
    ASSERT_TRUE(run.Until([&] { return StatusLines(run.Play.Output).size() >= linesPaused + 2; }));
    EXPECT_EQ(run.Capture.Frames(), atPause) << "nothing is written while paused";
    EXPECT_EQ(StatusLines(run.Play.Output).back().rfind("PAUSED", 0), 0u);

    // Space again: the sound goes on from exactly where it stopped.
    run.Play.Type(" ");
    ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > atPause + 2 * KEYFRAMES; }));
    // The whole capture is compared from frame 0, so a frame lost, repeated or filled with silence
    // at the pause would shift all that follows. The capture must still be shorter than RenderA
    // here, or the end iterator would pass its end.
    const std::vector<float> start(RenderA.begin(), RenderA.begin() + static_cast<long>(run.Capture.Floats.size()));
    EXPECT_TRUE(run.Capture.Floats == start);

    run.Play.Type("q");
    ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
    EXPECT_EQ(run.Play.Status, 0) << ReadFile(Dir / "err");
    EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
    EXPECT_LT(run.Capture.Frames(), RenderA.size() / 2) << "q ends before the tune does";
}

TEST_F(PlayTest, NextMovesOnToTheNextModuleAtOnce)
{
    Session run(Dir, {A, B}, Env);
    ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > 2 * KEYFRAMES; }));
    const std::size_t atKey = run.Capture.Frames();
    run.Play.Type("n");
    ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
    run.Drain();
    EXPECT_EQ(run.Play.Status, 0) << ReadFile(Dir / "err");
    // Keeps the unsigned subtraction below from wrapping round. As B plays to its end, the cut is
    // found by counting back from the end of the capture: 388640 frames in all less 368640 of B
    // put it at frame 20000.
    ASSERT_GE(run.Capture.Floats.size(), RenderB.size());
    // The first tune's sound, cut where the key acted, then all of the second.
    const std::size_t cut = run.Capture.Frames() - RenderB.size() / 2;
    EXPECT_GE(cut, atKey);
    EXPECT_LE(cut - atKey, KEYFRAMES);
    EXPECT_TRUE(ContinuesWith(run.Capture.Floats, 0, std::vector<float>(RenderA.begin(), RenderA.begin() + 2 * cut)));
    EXPECT_TRUE(ContinuesWith(run.Capture.Floats, cut, RenderB));
    EXPECT_NE(run.Play.Output.find("Title:    second tune"), std::string::npos);
}

TEST_F(PlayTest, ModulesGivenInOrderPlayInOrderExactlyAsRendered)
{
    Session run(Dir, {B, A}, Env);
    // The largest size_t as pace lifts the limit on each read, as nothing here depends on timing.
    ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }, ~std::size_t{0}));
    // What the program wrote just before it ended can still be in the pipe.
    run.Drain();
    EXPECT_EQ(run.Play.Status, 0) << ReadFile(Dir / "err");
    EXPECT_TRUE(run.Capture.Floats == Concat(RenderB, RenderA));
    EXPECT_LT(run.Play.Output.find("second tune"), run.Play.Output.find("first tune"));
    EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
}

TEST_F(PlayTest, CtrlCEndsAtOnceWithStatus130AndTheTerminalRestored)
{
    Session run(Dir, {A}, Env);
    ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > KEYFRAMES; }));
    run.Play.Type("\x03");
    ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
    // 130 is 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(run.Play.Status, 130);
    EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
    EXPECT_NE(run.Play.Output.find("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
}

TEST_F(PlayTest, NotOnATerminalPrintsOnePlainLinePerModule)
{
    // Without a Session no CaptureFifo is made: the capture is read whole, with ReadFile, after
    // the program has ended.
    const RunResult r = RunProgram({BinaryPath("quarnel-play"), A, B}, {{"ALSA_CONFIG_PATH", Dir / "asound.conf"}});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The length is cut to whole seconds, not rounded: 7.68 s shows as 0:07.
    EXPECT_EQ(r.Out, "Playing: first tune (0:07)\nPlaying: second tune (0:07)\n");
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(Floats(ReadFile(Dir / "capture")) == Concat(RenderA, RenderB));
}

TEST_F(PlayTest, UnplayableFilesAreReportedInOneLineEachAndSkipped)
{
    const std::string missing = Dir / "missing.mod", xm = Dir / "tune.xm";
    const std::string xmBytes = std::string("Extended Module: an xm") + std::string(60, '\0');
    WriteFile(xm, xmBytes);
    // Asks the library itself whether it refuses these bytes, so that the expectations below
    // follow its answer; only null or not null matters.
    quarnel_module* readAsMod = quarnel_open(xmBytes.data(), xmBytes.size(), nullptr, nullptr, 0);
    quarnel_close(readAsMod);
    const bool xmRefused = readAsMod == nullptr;
    std::vector<std::string> argv = {BinaryPath("quarnel-play"), missing, xm, A};
    // Index 2 is xm, after the program and the missing file.
    if (!xmRefused)
        argv.erase(argv.begin() + 2);

    const RunResult r = RunProgram(argv, {{"ALSA_CONFIG_PATH", Dir / "asound.conf"}});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "Playing: first tune (0:07)\n");
    const std::string first = "quarnel-play: " + missing + ": No such file or directory\n";
    EXPECT_EQ(r.Err.substr(0, first.size()), first);
    if (xmRefused) {
        // Searching from first.size() and expecting that same position means the second message
        // starts right after the first. The reason it gives is left open.
        EXPECT_EQ(r.Err.find("quarnel-play: " + xm + ": ", first.size()), first.size()) << r.Err;
    }
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), xmRefused ? 2 : 1) << r.Err;
    EXPECT_TRUE(Floats(ReadFile(Dir / "capture")) == RenderA);
    // Comes last because GTEST_SKIP returns from the test: the checks above have run by then.
    if (!xmRefused)
        GTEST_SKIP() << "the library does not refuse XM files yet: checked without one";
}

}  // namespace
