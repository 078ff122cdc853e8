// Real modules through the real program: ALSA's default device writes what is
// played into a file, and the first seconds of it must be, float for float,
// what the player makes of the same file bytes here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "player/effects.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

constexpr int PASSFRAMES = 32768;  // what the program asks of the player at a time
constexpr long FRAMEBYTES = 2 * sizeof(float);
constexpr int SIGTERMSTATUS = 128 + 15;

std::vector<std::uint8_t> Bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

struct Played {
    int Status;
    std::string Err;
    std::string Sound;  // the first frames written to the device, raw
};

// A whole play is over sixteen minutes of sound, so only the first frames are
// kept. The capture command then ends the program, its parent, which leaves
// nothing to report about a broken pipe.
Played PlayThroughProgram(const std::string& module, long frames)
{
    TempDir dir;
    const std::string raw = dir / "capture.raw";
    WriteFile(dir / "asound.conf",
              AlsaCaptureConfig("|head -c " + std::to_string(frames * FRAMEBYTES) + " > " + raw + "; kill -TERM $PPID"));
    const RunResult r = RunProgram({BinaryPath("quarnel"), module}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
    return {r.Status, r.Err, ReadFile(raw)};
}

// The player over the same file bytes, asked for sound as the program asks.
std::string RenderHere(const std::vector<std::uint8_t>& file, long frames)
{
    PlayerRig rig(file);
    std::vector<float> pass(2 * PASSFRAMES);
    std::string out;
    while (static_cast<long>(out.size()) < frames * FRAMEBYTES) {
        rig.Render(pass.data(), PASSFRAMES);
        out.append(reinterpret_cast<const char*>(pass.data()), pass.size() * sizeof(float));
    }
    out.resize(frames * FRAMEBYTES);
    return out;
}

float FloatAt(const std::string& sound, long i)
{
    float f;
    std::memcpy(&f, sound.data() + i * sizeof(float), sizeof f);
    return f;
}

// "" when both are the same, else where and how they first differ.
std::string Difference(const std::string& played, const std::string& expected)
{
    if (played.size() != expected.size())
        return std::to_string(played.size()) + " bytes played, " + std::to_string(expected.size()) + " expected";
    for (long f = 0; f < static_cast<long>(played.size()) / FRAMEBYTES; f++)
        if (std::memcmp(played.data() + f * FRAMEBYTES, expected.data() + f * FRAMEBYTES, FRAMEBYTES) != 0)
            return "frame " + std::to_string(f) + ": played " + std::to_string(FloatAt(played, 2 * f)) + ", " +
                   std::to_string(FloatAt(played, 2 * f + 1)) + "; the player gives " +
                   std::to_string(FloatAt(expected, 2 * f)) + ", " + std::to_string(FloatAt(expected, 2 * f + 1));
    return "";
}

double Rms(const std::string& sound, long frames)
{
    double sum = 0;
    for (long i = 0; i < 2 * frames; i++)
        sum += static_cast<double>(FloatAt(sound, i)) * FloatAt(sound, i);
    return std::sqrt(sum / (2 * frames));
}

// Whether a cell of the song's first row starts a sample.
bool FirstRowStartsANote(const std::vector<std::uint8_t>& file)
{
    PlayerRig rig(file);
    const int pattern = rig.Player->PatternAt(0);
    if (pattern >= 128)
        return false;
    for (int c = 0; c < 4; c++) {
        const ModPlayer::Pattern::Event& e = PlayerProbe::Cell(*rig.Player, pattern, 0, c);
        const bool delayed = e.Effect == Fx::NoteDelay;
        if (e.Note != 0 && e.SampleNo >= 1 && e.SampleNo <= 31 && !delayed && rig.SampleData(e.SampleNo))
            return true;
    }
    return false;
}

// Plays the module twice through the program and checks both captures
// against the player here; a song that starts with a note must sound within
// its first second.
void ExpectPlayedAsThePlayerMakesIt(const std::string& module, long frames)
{
    const std::vector<std::uint8_t> file = Bytes(ReadFile(module));
    ASSERT_FALSE(file.empty()) << module;
    const std::string expected = RenderHere(file, frames);
    const Played first = PlayThroughProgram(module, frames);
    EXPECT_EQ(first.Status, SIGTERMSTATUS);
    EXPECT_EQ(first.Err, "");
    EXPECT_EQ(Difference(first.Sound, expected), "");
    if (FirstRowStartsANote(file)) {
        EXPECT_GT(Rms(first.Sound, std::min(frames, static_cast<long>(OUTRATE))), 0.01);
    }

    const Played second = PlayThroughProgram(module, frames);
    EXPECT_EQ(second.Err, "");
    EXPECT_TRUE(second.Sound == first.Sound) << "two runs differ: " << Difference(second.Sound, first.Sound);
}

// A module that uses every effect and sub-command with ordinary and extreme
// parameters, samples with and without loops (one loop running past its
// data, one sample empty), sample numbers above 31, an order entry above the
// last pattern, and position commands that wrap the song.
ModWriterSong EveryEffectSong()
{
    ModWriterSong song;
    song.Title = "every effect";
    song.Sample(1).Data = RampSample(256);
    song.Sample(1).LoopStart = 32;
    song.Sample(1).LoopLength = 64;
    song.Sample(2).Data = RampSample(100);
    song.Sample(2).Volume = 70;
    song.Sample(2).Finetune = -3;
    song.Sample(3).Data = RampSample(64);
    song.Sample(3).LoopStart = 20;
    song.Sample(3).LoopLength = 40;
    song.Sample(4).Volume = 40;  // no data

    const int periods[] = {856, 0, 428, 113, 57, 1712, 214, 0};
    const int samples[] = {1, 2, 0, 3, 4, 40, 1, 255};
    int row = 0;
    auto next = [&](int channel, int effect, int param) {
        const int n = row % 8;
        song.Cell(row / 64, row % 64, channel) = {samples[n], periods[n], effect, param};
        if (row % 16 == 8)
            song.Cell(row / 64, row % 64, 3) = {1, 214, 0, 0};
        row++;
    };
    song.Cell(0, 0, 3) = {0, 0, 0xF, 2};
    for (int effect : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xC})
        for (int param : {0x00, 0x01, 0x37, 0xF0, 0x0F, 0xFF})
            next(effect % 3, effect, param);
    for (int sub = 0; sub < 16; sub++)
        if (sub != 6)
            for (int x : {0, 1, 3, 7, 15})
                next(sub % 3, 0xE, sub << 4 | x);
    song.Cell(row / 64, row % 64, 0) = {0, 0, 0xD, 0x00};
    const int last = row / 64 + 1;

    // Loops, tempo and the position commands: a jump then a break in one row
    // into an order entry that names no pattern, and in the last row, which a
    // row delay lengthens, a break then a jump out of the song.
    song.Cell(last, 0, 0) = {1, 428, 0xE, 0x60};
    song.Cell(last, 0, 3) = {0, 0, 0xF, 0xFF};
    song.Cell(last, 1, 0) = {0, 0, 0xE, 0x62};
    song.Cell(last, 2, 1) = {2, 0, 0xE, 0x61};
    song.Cell(last, 3, 0) = {0, 0, 0xB, last};
    song.Cell(last, 3, 1) = {0, 0, 0xD, 0x1F};
    song.Cell(last, 3, 2) = {0, 0, 0xE, 0xE1};
    song.Cell(last + 1, 0, 0) = {0, 0, 0xD, 0x64};
    song.Cell(last + 1, 0, 1) = {0, 0, 0xB, 0x7F};
    song.Cell(last + 1, 0, 2) = {1, 856, 0xE, 0xE2};
    song.Cell(last + 1, 0, 3) = {0, 0, 0xF, 0x21};

    int pos = 0;
    for (int p = 0; p <= last; p++)
        song.Orders[pos++] = static_cast<std::uint8_t>(p);
    song.Orders[pos++] = 200;
    song.Orders[pos++] = static_cast<std::uint8_t>(last + 1);
    song.SongLength = pos;
    return song;
}

struct SongSpan {
    long Frames;    // from the start of the song to its first return to position 0; 0 = none in 100,000 ticks
    int Positions;  // song positions played on the way
};

// The song comes back at row returnRow of position 0, once it has left it.
SongSpan MeasureSong(const std::vector<std::uint8_t>& file, int returnRow)
{
    PlayerRig rig(file);
    SongSpan span{0, 0};
    bool seen[ORDERSLOTS] = {};
    for (int t = 0; t < 100000; t++) {
        span.Positions += !seen[rig.Player->Next().Position];
        seen[rig.Player->Next().Position] = true;
        PlayerProbe::Tick(*rig.Player);
        span.Frames += rig.Player->TickFrames();
        if (span.Positions > 1 && rig.Player->Next().Position == 0 && rig.Player->Next().Row == returnRow &&
            rig.Player->Next().Tick == 0)
            return span;
    }
    return {0, span.Positions};
}

}  // namespace

TEST(RealPlay, TheExampleModule)
{
    const std::string module = BinaryPath("example.mod");
    ASSERT_FALSE(ReadFile(module).empty()) << module << " is missing: it is built with the example_mod target";
    ASSERT_TRUE(FirstRowStartsANote(Bytes(ReadFile(module))));
    ExpectPlayedAsThePlayerMakesIt(module, 2 * OUTRATE);
}

TEST(RealPlay, ModulesFromDebianGames)
{
    const struct {
        const char* Package;
        const char* Path;
    } modules[] = {
        {"tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod"},
        {"rockdodger", "usr/share/rockdodger/magic.mod"},
        {"bugsquish", "usr/share/games/bugsquish/music/corpses.mod"},
    };
    int played = 0;
    for (const auto& m : modules) {
        SCOPED_TRACE(m.Path);
        const std::string path = RealModule(m.Package, m.Path);
        if (path.empty())
            continue;
        ASSERT_TRUE(FirstRowStartsANote(Bytes(ReadFile(path))));
        ExpectPlayedAsThePlayerMakesIt(path, 3 * OUTRATE);
        played++;
    }
    if (played == 0)
        GTEST_SKIP() << "Debian's archive cannot be reached: no real module to play";
}

TEST(RealPlay, EveryEffectPlaysWithoutFault)
{
    TempDir dir;
    const std::vector<std::uint8_t> file = WriteMod(EveryEffectSong());
    WriteFile(dir / "every.mod", std::string(file.begin(), file.end()));
    // The whole song and the first second of its repeat, which the delayed
    // jump out of the song starts one row past its target.
    const SongSpan span = MeasureSong(file, 1);
    ASSERT_EQ(span.Positions, EveryEffectSong().SongLength);
    ASSERT_GT(span.Frames, 5 * OUTRATE);
    ASSERT_LT(span.Frames, 20 * OUTRATE);
    ExpectPlayedAsThePlayerMakesIt(dir / "every.mod", span.Frames + OUTRATE);
}
