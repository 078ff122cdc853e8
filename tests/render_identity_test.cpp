// The renderer gives exactly the floats that the player plays: the player's
// output, captured through the real PortAudio and ALSA, against the
// renderer's raw floats, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

constexpr int FRAMEBYTES = 8;

std::string Played(const std::string& module, long frames) { return PlayedByQuarnel(module, frames); }

std::string Rendered(const std::string& module, long frames)
{
    const RunResult r =
        RunProgram({BinaryPath("quarnel-render"), "--frames", std::to_string(frames), "--format", "f32", module, "-"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    return r.Out;
}

void ExpectSameFloats(const std::string& module, long frames)
{
    const std::string played = Played(module, frames);
    const std::string rendered = Rendered(module, frames);
    ASSERT_EQ(played.size(), static_cast<std::size_t>(frames * FRAMEBYTES)) << "the capture is incomplete";
    ASSERT_EQ(rendered.size(), played.size());
    const auto diff = std::mismatch(played.begin(), played.end(), rendered.begin());
    EXPECT_TRUE(diff.first == played.end()) << "first difference in frame " << (diff.first - played.begin()) / FRAMEBYTES;
    EXPECT_NE(played, std::string(played.size(), '\0')) << "a silent comparison shows nothing";
}

// Notes on all four channels with slides, vibrato, arpeggio and a tempo change.
ModWriterSong Tune()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(600);
    song.Sample(1).LoopStart = 100;
    song.Sample(1).LoopLength = 200;
    song.Sample(2).Data = RampSample(3000);
    song.Sample(2).Volume = 48;
    song.SongLength = 2;
    song.Orders[1] = 1;
    const int effects[][2] = {{0, 0x47}, {4, 0x38}, {0xA, 0x03}, {1, 0x02}, {3, 0x08}, {0, 0}};
    for (int p = 0; p < 2; p++)
        for (int r = 0; r < 64; r += 2) {
            const int c = (r / 2 + p) % 4;
            const int* fx = effects[(r / 2) % 6];
            song.Cell(p, r, c) = {1 + (r / 2) % 2, 214 + 16 * ((r + 5 * p) % 13), fx[0], fx[1]};
        }
    song.Cell(1, 0, 3) = {0, 0, 0xF, 140};
    return song;
}

}  // namespace

TEST(RenderIdentity, TheExampleModule)
{
    std::string module = BinaryPath("example.mod");
    struct stat st;
    TempDir dir;
    if (stat(module.c_str(), &st) != 0) {
        const std::vector<std::uint8_t> bytes = WriteMod(Tune());
        module = dir / "tune.mod";
        WriteFile(module, std::string(bytes.begin(), bytes.end()));
    }
    // Three requests of the player and a part of the fourth.
    ExpectSameFloats(module, 3 * 32768 + 4321);
}

TEST(RenderIdentity, ARealModule)
{
    const std::string module = RealModule("tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod");
    if (module.empty())
        GTEST_SKIP() << "the Debian archive is out of reach, so tecnoballz-data's area1-game.mod is missing";
    ExpectSameFloats(module, 5 * 48000 + 1);
}
