// What the tests of quarnel-play as a user meets it share: tunes made by the
// module writer, their renderings by quarnel-render, the status lines drawn,
// and the program on a terminal with what it plays read at a chosen pace.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/player_rig.h"
#include "tests/pty_support.h"
#include "tests/test_support.h"
#include "tools/modwriter.h"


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
inline std::vector<std::uint8_t> Tune(const std::string& title, int base)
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

inline std::vector<float> Floats(const std::string& bytes)
{
    std::vector<float> f(bytes.size() / sizeof(float));
    if (!f.empty())
        std::memcpy(f.data(), bytes.data(), f.size() * sizeof(float));
    return f;
}

// What quarnel-render writes for the module on a PAL Amiga's clock, which
// quarnel-play plays by default, with the options given.
inline std::vector<float> Rendered(const std::string& module, const std::vector<std::string>& options = {})
{
    std::vector<std::string> argv = {BinaryPath("quarnel-render"), "--clock", "pal", "--format", "f32", "--quiet"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {module, "-"});
    const RunResult r = RunProgram(argv);
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Floats(r.Out);
}

inline std::vector<float> Concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whether the floats from frame `at` on begin with all of want.
inline bool ContinuesWith(const std::vector<float>& got, std::size_t at, const std::vector<float>& want)
{
    return got.size() >= 2 * at + want.size() &&
           std::memcmp(got.data() + 2 * at, want.data(), want.size() * sizeof(float)) == 0;
}

// The status lines drawn so far (each redraw starts with a carriage return).
inline std::vector<std::string> StatusLines(const std::string& out)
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

// Bytes a second that a sound card takes at 24000 stereo float frames a
// second: the pace of the tests that time what is heard.
constexpr std::size_t REALRATE = 24000;
constexpr std::size_t REALBYTES = REALRATE * FRAMEBYTES;

// quarnel-play on a terminal, what it plays read at the test's pace.
struct Session {
    CaptureFifo Capture;
    PtyProgram Play;
    termios Before;   // the terminal's settings before the program changed them

    // args: quarnel-play's options and modules.
    Session(const TempDir& dir, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env, PtyStart start = {})
        : Capture(dir / "capture"), Play(Command(args), env, dir / "err", start), Before(Play.Initial)
    {
    }
    static std::vector<std::string> Command(std::vector<std::string> args)
    {
        args.insert(args.begin(), BinaryPath("quarnel-play"));
        return args;
    }
    // Pumps the terminal and the capture (pace bytes a millisecond) until done() holds.
    bool Until(const std::function<bool()>& done, std::size_t pace = PACEBYTES)
    {
        return PumpUntil(
            [&] {
                Play.Pump();
                Capture.Pump(pace);
            },
            done);
    }
    // The same with the capture read as a sound card would: bytesPerSecond
    // by the clock, from the moment of the call.
    bool UntilRealTime(const std::function<bool()>& done, std::size_t bytesPerSecond = REALBYTES)
    {
        const auto start = std::chrono::steady_clock::now();
        std::size_t taken = 0;
        return PumpUntil(
            [&] {
                Play.Pump();
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const std::size_t due = static_cast<std::size_t>(seconds * static_cast<double>(bytesPerSecond));
                if (due > taken)
                    taken += Capture.Pump(due - taken);
            },
            done);
    }
    // Takes the rest of the capture once nothing more is being written.
    void Drain()
    {
        while (Capture.Pump(PACEBYTES) > 0) {
        }
    }
};
