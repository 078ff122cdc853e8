// Every output format, read back by a second tool (sox): rate, channels,
// length, sample format, and the same sound as the renderer's floats; and the
// report of what the integer formats clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

constexpr long FRAMES = 30001;
const std::string SOX = "/usr/bin/sox";
const std::string SOXI = "/usr/bin/soxi";

std::vector<float> Floats(const std::string& bytes)
{
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

std::string WriteModule(const TempDir& dir, const ModWriterSong& song)
{
    const std::vector<std::uint8_t> bytes = WriteMod(song);
    WriteFile(dir / "song.mod", std::string(bytes.begin(), bytes.end()));
    return dir / "song.mod";
}

// Two channels of ramps, well within full scale.
ModWriterSong Quiet()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(500);
    song.Sample(1).LoopStart = 50;
    song.Sample(1).LoopLength = 200;
    for (int r = 0; r < 64; r += 4) {
        song.Cell(0, r, 0) = {1, 254 + 8 * (r % 12), 4, 0x36};
        song.Cell(0, r + 2, 1) = {1, 320 + 6 * (r % 10), 0, 0x37};
    }
    return song;
}

// Four voices of full-scale square waves at volume 64: beyond 1.0 on both sides.
ModWriterSong Loud()
{
    ModWriterSong song;
    std::vector<std::int8_t> square(64);
    for (int i = 0; i < 64; i++)
        square[i] = i < 32 ? 127 : -128;
    song.Sample(1).Data = square;
    song.Sample(1).LoopLength = 32;
    for (int c = 0; c < 4; c++)
        song.Cell(0, 0, c) = {1, 428, 0, 0};
    return song;
}

RunResult Render(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{BinaryPath("quarnel-render")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

// What sox reads from a file, as floats.
std::vector<float> Decoded(const std::vector<std::string>& input)
{
    std::vector<std::string> argv{SOX};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-t", "f32", "-"});
    const RunResult r = RunProgram(argv);
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Floats(r.Out);
}

std::string Soxi(const std::string& option, const std::string& file)
{
    std::string out = RunProgram({SOXI, option, file}).Out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

struct FormatCase {
    const char* Name;
    const char* File;
    const char* Format;     // --format, or "" for the container's own
    const char* Type;       // as soxi names it
    const char* Bits;
    const char* Encoding;
    double Step;            // one quantisation step; 0 for floats
};

// sox carries floats at 25 bits of precision, so they come back from it
// rounded to a step of 2^-24 at most.
constexpr double SOXSTEP = 1.0 / 16777216.0;

// The bytes of a RIFF file's data chunk.
std::string WavData(const std::string& file)
{
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0)
            return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return std::string();
}

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Name; }

const FormatCase FORMATS[] = {
    {"WavFloat", "out.wav", "", "wav", "32", "Floating Point PCM", 0},
    {"WavS16", "out.wav", "s16", "wav", "16", "Signed Integer PCM", 1.0 / 32768},
    {"WavS24", "out.wav", "s24", "wav", "24", "Signed Integer PCM", 1.0 / 8388608},
    {"Flac24", "out.flac", "", "flac", "24", "FLAC", 1.0 / 8388608},
    {"FlacS16", "out.flac", "s16", "flac", "16", "FLAC", 1.0 / 32768},
};

class Formats : public testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
        if (access(SOX.c_str(), X_OK) != 0 || access(SOXI.c_str(), X_OK) != 0)
            GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
    }
};

TEST_P(Formats, SoxReadsTheRightStreamAndTheSameSound)
{
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string module = WriteModule(dir, Quiet());
    const RunResult reference = Render({"--frames", std::to_string(FRAMES), module, "-"});
    ASSERT_EQ(reference.Status, 0) << reference.Err;
    const std::vector<float> floats = Floats(reference.Out);

    std::vector<std::string> args{"--frames", std::to_string(FRAMES)};
    if (*c.Format)
        args.insert(args.end(), {"--format", c.Format});
    const std::string file = dir / c.File;
    args.insert(args.end(), {module, file});
    const RunResult r = Render(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");

    EXPECT_EQ(Soxi("-t", file), c.Type);
    EXPECT_EQ(Soxi("-r", file), "48000");
    EXPECT_EQ(Soxi("-c", file), "2");
    EXPECT_EQ(Soxi("-s", file), std::to_string(FRAMES));
    EXPECT_EQ(Soxi("-b", file), c.Bits);
    EXPECT_EQ(Soxi("-e", file), c.Encoding);

    if (c.Step == 0) {
        EXPECT_TRUE(WavData(ReadFile(file)) == reference.Out) << "the float file must hold the player's floats unchanged";
    }
    const std::vector<float> back = Decoded({file});
    ASSERT_EQ(back.size(), floats.size());
    const double step = c.Step == 0 ? SOXSTEP : c.Step;
    int off = 0;
    for (std::size_t i = 0; i < floats.size(); i++)
        off += std::fabs(static_cast<double>(back[i]) - floats[i]) > step;
    EXPECT_EQ(off, 0) << "samples further than one step from the player's floats";
}

INSTANTIATE_TEST_SUITE_P(Outputs, Formats, testing::ValuesIn(FORMATS),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.Name); });

TEST(RawFormats, FileAndStandardOutputHoldTheSameLittleEndianFloats)
{
    TempDir dir;
    const std::string module = WriteModule(dir, Quiet());
    const RunResult piped = Render({"--frames", std::to_string(FRAMES), module, "-"});
    const RunResult file = Render({"--frames", std::to_string(FRAMES), module, dir / "out.raw"});
    ASSERT_EQ(piped.Status, 0) << piped.Err;
    ASSERT_EQ(file.Status, 0) << file.Err;
    EXPECT_EQ(piped.Err, "");
    EXPECT_EQ(ReadFile(dir / "out.raw"), piped.Out);
    ASSERT_EQ(piped.Out.size(), static_cast<std::size_t>(FRAMES) * 8);
    if (access(SOX.c_str(), X_OK) != 0)
        GTEST_SKIP() << "sox is not installed";
    const std::vector<float> floats = Floats(piped.Out);
    const std::vector<float> back =
        Decoded({"-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-r", "48000", "-c", "2", dir / "out.raw"});
    ASSERT_EQ(back.size(), floats.size());
    int off = 0;
    for (std::size_t i = 0; i < floats.size(); i++)
        off += std::fabs(static_cast<double>(back[i]) - floats[i]) > SOXSTEP;
    EXPECT_EQ(off, 0);
}

TEST(Clipping, IntegerFormatsReportTheClippedSamplesAndTheGainThatAvoidsThem)
{
    TempDir dir;
    const std::string module = WriteModule(dir, Loud());
    const RunResult reference = Render({"--frames", std::to_string(FRAMES), module, "-"});
    ASSERT_EQ(reference.Status, 0) << reference.Err;
    const std::vector<float> floats = Floats(reference.Out);
    long over = 0;
    float peak = 0;
    for (float x : floats) {
        over += std::fabs(x) > 1.0f;
        peak = std::max(peak, std::fabs(x));
    }
    ASSERT_GT(over, 0) << "the module was meant to clip";

    const RunResult kept = Render({"--frames", std::to_string(FRAMES), module, dir / "float.wav"});
    EXPECT_EQ(kept.Status, 0);
    EXPECT_EQ(kept.Err, "") << "floats are kept, so nothing is clipped";

    const RunResult r = Render({"--frames", std::to_string(FRAMES), "--format", "s16", module, dir / "out.wav"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    long count = 0;
    double shownPeak = 0, gain = 0, db = 0;
    ASSERT_EQ(std::sscanf(r.Err.c_str(),
                          "quarnel-render: %ld samples clipped (peak %lf); a gain of %lf (%lf dB) would avoid it\n",
                          &count, &shownPeak, &gain, &db),
              4)
        << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1);
    EXPECT_EQ(count, over);
    EXPECT_NEAR(shownPeak, peak, 0.0005);
    EXPECT_LE(gain * peak, 1.0);
    EXPECT_GT((gain + 0.001) * peak, 1.0) << "the gain is the largest one in thousandths";
    EXPECT_NEAR(db, 20 * std::log10(gain), 0.005);

    // The report names the --gain that avoids it, on top of one already given.
    for (const char* given : {"0", "3"}) {
        const RunResult first = Render({"--frames", std::to_string(FRAMES), "--format", "s16", "--gain", given, "--force",
                                        module, dir / "gained.wav"});
        const std::size_t at = first.Err.find(": --gain ");
        ASSERT_NE(at, std::string::npos) << first.Err;
        const std::string suggested = first.Err.substr(at + 9, first.Err.size() - at - 10);
        const RunResult again = Render({"--frames", std::to_string(FRAMES), "--format", "s16", "--gain", suggested,
                                        "--force", module, dir / "gained.wav"});
        EXPECT_EQ(again.Status, 0);
        EXPECT_EQ(again.Err, "") << "--gain " << suggested << " after --gain " << given;
    }

    if (access(SOX.c_str(), X_OK) != 0)
        GTEST_SKIP() << "sox is not installed";
    // Clipped, not wrapped around: beyond full scale each sample sits at the end of its side.
    const std::vector<float> back = Decoded({dir / "out.wav"});
    ASSERT_EQ(back.size(), floats.size());
    int wrong = 0;
    for (std::size_t i = 0; i < floats.size(); i++)
        if (std::fabs(floats[i]) > 1.0f)
            wrong += floats[i] > 0 ? back[i] < 32767.0f / 32768 : back[i] != -1.0f;
    EXPECT_EQ(wrong, 0);
}

}  // namespace
