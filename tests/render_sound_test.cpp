// The renderer's sound options: files carry the rate and the song's length
// at it, every option is in the help, and every bad value is refused with
// one line.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

const std::string RENDER = BinaryPath("quarnel-render");

// One pattern of 64 rows at speed 6 and tempo 125: 384 ticks, a fiftieth of a
// second each.
std::string WriteSong(const TempDir& dir)
{
    ModWriterSong song = SongWithSample();
    // The loop keeps the one note of row 0 sounding after its sample data has run out.
    song.Sample(1).LoopLength = 32;
    song.Cell(0, 0, 0) = {1, 428, 0, 0};
    const std::vector<std::uint8_t> bytes = WriteMod(song);
    WriteFile(dir / "song.mod", std::string(bytes.begin(), bytes.end()));
    return dir / "song.mod";
}

// Copies the four bytes in the host's own order, which matches RIFF's little-endian numbers on a
// little-endian machine. With fewer than four bytes left at the offset it gives 0 instead of
// reading past the end.
std::uint32_t U32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The sample rate of a RIFF file's format chunk and the frames of its data
// chunk, for stereo 32-bit floats.
std::pair<std::uint32_t, std::uint32_t> WavRateAndFrames(const std::string& file)
{
    // A chunk that is not found leaves its value at 0, so the caller's comparison fails.
    std::uint32_t rate = 0, frames = 0;
    // The chunks start after the 12 bytes of "RIFF", the size and "WAVE". Each has an 8-byte
    // header: a four-letter name and the size of its body.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = U32(file, at + 4);
        // The rate is 4 bytes into the body, behind the format tag and the channel count, so 12
        // bytes from the chunk's start.
        if (file.compare(at, 4, "fmt ") == 0)
            rate = U32(file, at + 12);
        if (file.compare(at, 4, "data") == 0)
            frames = size / 8;
        // A body of odd size is followed by a padding byte that its size does not count: a body of
        // 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {rate, frames};
}

}  // namespace

TEST(RenderSound, FilesCarryTheRateAndTheSongLastsAsLongAtIt)
{
    TempDir dir;
    const std::string module = WriteSong(dir);
    for (const char* clock : {"model", "pal", "ntsc"}) {
        for (std::uint32_t rate : {44100u, 48000u, 96000u, 8000u}) {
            const std::string out = dir / "out.wav";
            // All twelve runs write the same out.wav, hence --force.
            const RunResult r =
                RunProgram({RENDER, "--force", "--clock", clock, "--rate=" + std::to_string(rate), module, out});
            ASSERT_EQ(r.Status, 0) << r.Err;
            EXPECT_EQ(r.Err, "");
            // At 44100 this is 384 * 44100 / 50 = 338688 frames. The division is exact for all
            // four rates, and the clock must not change the length.
            EXPECT_EQ(WavRateAndFrames(ReadFile(out)), std::make_pair(rate, 384 * rate / 50)) << clock << " " << rate;
        }
    }
    // Seconds count at the rate, wherever --rate stands.
    const RunResult r = RunProgram({RENDER, "--seconds", "1.5", "--rate", "44100", "--filter", "a500", module, "-"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // 1.5 seconds at 44100 are 66150 frames of 8 bytes. The exact size also shows that standard
    // output gets bare floats without a header.
    EXPECT_EQ(r.Out.size(), 66150u * 8);
}

TEST(RenderSound, TheDefaultsAreThePalMachineWithoutAnAnalogueStage)
{
    TempDir dir;
    const std::string module = WriteSong(dir);
    // 30000 frames reach into the sixth row at the default rate. Fixing the frames rather than the
    // seconds gives each run the same size, so a different --rate has to show in the samples
    // themselves.
    const RunResult plain = RunProgram({RENDER, "--frames", "30000", module, "-"});
    const RunResult given = RunProgram({RENDER, "--frames", "30000", "--clock", "pal", "--rate", "48000", "--filter",
                                        "none", "--gain", "0", "--engine", "exact", module, "-"});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_EQ(given.Status, 0) << given.Err;
    // Comparing inside EXPECT_TRUE keeps 240000 bytes of binary out of a failure message.
    EXPECT_TRUE(given.Out == plain.Out);
    // Each option changes the sound.
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--clock", "model"}, {"--clock", "ntsc"}, {"--rate", "44100"}, {"--filter", "a1200"}, {"--led", "on"},
          {"--gain", "-0.5"}, {"--engine", "steps"}}) {
        std::vector<std::string> argv{RENDER, "--frames", "30000", module, "-"};
        argv.insert(argv.begin() + 1, option.begin(), option.end());
        const RunResult r = RunProgram(argv);
        // A run that failed would also differ from the plain output, so the comparison below means
        // something only together with this status.
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_FALSE(r.Out == plain.Out) << option[0];
    }
}

TEST(RenderSound, HelpNamesEveryOptionAndBadValuesAreOneLine)
{
    const RunResult help = RunProgram({RENDER, "--help"});
    for (const char* option : {"--clock C", "--rate HZ", "--filter F", "--led L", "--gain DB", "--engine E"})
        EXPECT_NE(help.Out.find(std::string("\n  ") + option + " "), std::string::npos) << option;

    TempDir dir;
    const std::string module = WriteSong(dir);
    // Line is the expected message without the program's name. In the last case 0.00005 seconds at
    // 8000 are only 0.4 of a frame; the limit it names, 0.0000625, is half a frame at that rate.
    const struct {
        std::vector<std::string> Args;
        std::string Line;
    } cases[] = {
        {{"--clock", "secam"}, "--clock secam: give model, pal or ntsc"},
        {{"--clock=PAL"}, "--clock PAL: give model, pal or ntsc"},
        {{"--rate", "7999"}, "--rate 7999: give a whole number of frames per second from 8000 to 192000"},
        {{"--rate", "192001"}, "--rate 192001: give a whole number of frames per second from 8000 to 192000"},
        {{"--rate", "44100.0"}, "--rate 44100.0: give a whole number of frames per second from 8000 to 192000"},
        {{"--rate", "0x10000"}, "--rate 0x10000: give a whole number of frames per second from 8000 to 192000"},
        {{"--rate", ""}, "--rate : give a whole number of frames per second from 8000 to 192000"},
        {{"--filter", "a600"}, "--filter a600: give none, a500 or a1200"},
        {{"--led", "yes"}, "--led yes: give auto, on or off"},
        {{"--gain", "24.01"}, "--gain 24.01: give a number of dB from -60 to 24"},
        {{"--gain", "-61"}, "--gain -61: give a number of dB from -60 to 24"},
        {{"--gain", "1e1"}, "--gain 1e1: give a number of dB from -60 to 24"},
        {{"--gain", "nan"}, "--gain nan: give a number of dB from -60 to 24"},
        {{"--gain", "-"}, "--gain -: give a number of dB from -60 to 24"},
        {{"--gain"}, "--gain needs a value"},
        {{"--engine", "fast"}, "--engine fast: give exact or steps"},
        {{"--rate", "8000", "--seconds", "0.00005"}, "--seconds 0.00005: give a number of seconds from 0.0000625 to 360000"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{RENDER, module, dir / "out.wav"};
        // The options go last so that the lone --gain really has nothing after it to take as its
        // value.
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        const RunResult r = RunProgram(argv);
        EXPECT_EQ(r.Status, 1) << c.Line;
        EXPECT_EQ(r.Err, "quarnel-render: " + c.Line + "\n");
        EXPECT_EQ(r.Out, "");
        // The output file must not even be created. The cases share one directory, so a file left
        // by one would fail the later ones too.
        EXPECT_NE(access((dir / "out.wav").c_str(), F_OK), 0) << c.Line;
    }
}
