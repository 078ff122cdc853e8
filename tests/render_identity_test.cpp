// The renderer on quarnel's own clock gives exactly the floats that quarnel
// plays: the player's output, captured through the real PortAudio and ALSA,
// against the renderer's raw floats, byte for byte.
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
        RunProgram({BinaryPath("quarnel-render"), "--frames", std::to_string(frames), "--clock", "model", "--format",
                    "f32", module, "-"});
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

}  // namespace

TEST(RenderIdentity, TheExampleModule)
{
    std::string module = BinaryPath("example.mod");
    struct stat st;
    TempDir dir;
    if (stat(module.c_str(), &st) != 0) {
        const std::vector<std::uint8_t> bytes = WriteMod(BusyTune());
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
