// Module formats through the real programs: refusals with their one line and
// status 1 before any audio set-up (quarnel-render writing nothing), packed
// modules playing the floats of the plain file, multichannel modules playing
// each channel on its side, and 15-sample modules as their conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/player_rig.h"
#include "tests/test_support.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A file of zeros with magic at offset at.
Bytes Signed(std::size_t at, const std::string& magic, std::size_t size = 4096)
{
    Bytes b(size, 0);
    std::copy(magic.begin(), magic.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

ModWriterSong Tune(int channels, const std::string& tag)
{
    ModWriterSong song = SoloChannels(channels, tag);
    song.Sample(2).Data = RampSample(900);
    for (int row = 0; row < 64; row += 4)
        song.Cell(0, row, row / 4 % channels) = {2, 214 + 8 * row, row % 8 ? 0 : 4, 0x35};
    return song;
}

struct Refusal {
    const char* Name;
    Bytes File;
    const char* What;  // what the line says the file is; null for no explanation
};

std::vector<Refusal> Refusals()
{
    return {
        {"Empty", {}, "empty"},
        {"TooShort", Bytes(700, 1), "too short"},
        {"XM", Signed(0, "Extended Module: song"), "an XM module"},
        {"S3M", Signed(44, "SCRM"), "an S3M module"},
        {"IT", Signed(0, "IMPM"), "an IT module"},
        {"OctaMED", Signed(0, "MMD1"), "a MED/OctaMED module"},
        {"Zip", Signed(0, "PK\x03\x04"), "a zip file"},
        {"Flac", Signed(0, "fLaC"), "a FLAC sound file"},
        {"Text", Bytes(5000, 'x'), "a text file"},
        {"GzippedXM", GzipBytes(Signed(0, "Extended Module: song")), "a gzip file holding an XM module"},
        {"PackedText", CrunchPowerPacker(Bytes(3000, 'x')), "a PowerPacker file holding a text file"},
        {"DamagedGzip", Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3}, "a damaged gzip file"},
        {"EmptyGzip", GzipBytes({}), "an empty gzip file"},
        {"GzippedCrumbs", GzipBytes(Bytes(200, 1)), "a gzip file holding too little to be a module"},
        {"XzText", XzBytes(Bytes(3000, 'x')), "an xz file holding a text file"},
        {"Bzip2XM", Bzip2Bytes(Signed(0, "Extended Module: song")), "a bzip2 file holding an XM module"},
        {"PackIce", Signed(0, "ICE!"), "a Pack-Ice packed file"},
        {"Unknown", Bytes(3000, 0), nullptr},
    };
}

std::string RefusalLine(const std::string& program, const std::string& path, const char* what)
{
    return program + ": " + path + " is not a MOD module" + (what ? std::string(" (it is ") + what + ")" : "") + "\n";
}

// The raw floats quarnel-render writes for the first frames of a module.
// On quarnel's own clock, so that it compares with what quarnel plays.
std::string Rendered(const std::string& module, long frames, std::string* err = nullptr)
{
    const RunResult r = RunProgram({BinaryPath("quarnel-render"), "--frames", std::to_string(frames), "--clock", "model",
                                    "--format", "f32", module, "-"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    if (err)
        *err = r.Err;
    else
        EXPECT_EQ(r.Err, "");
    return r.Out;
}

std::vector<float> Floats(const std::string& raw)
{
    std::vector<float> f(raw.size() / sizeof(float));
    std::memcpy(f.data(), raw.data(), f.size() * sizeof(float));
    return f;
}

}  // namespace

TEST(FormatCli, BothProgramsRefuseWhatIsNoModBeforeAnyAudio)
{
    TempDir dir;
    WriteFile(dir / "asound.conf", AlsaNoDeviceConfig());
    for (const Refusal& r : Refusals()) {
        SCOPED_TRACE(r.Name);
        const std::string path = dir / (std::string(r.Name) + ".mod");
        WriteFile(path, Text(r.File));
        // Past the refusal quarnel would report the missing device.
        const RunResult played = RunProgram({BinaryPath("quarnel"), path}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
        EXPECT_EQ(played.Status, 1);
        EXPECT_EQ(played.Out, "");
        EXPECT_EQ(played.Err, RefusalLine("quarnel", path, r.What));
        const std::string wav = dir / (std::string(r.Name) + ".wav");
        const RunResult rendered = RunProgram({BinaryPath("quarnel-render"), path, wav});
        EXPECT_EQ(rendered.Status, 1);
        EXPECT_EQ(rendered.Out, "");
        EXPECT_EQ(rendered.Err, RefusalLine("quarnel-render", path, r.What));
        struct stat st;
        EXPECT_NE(stat(wav.c_str(), &st), 0) << "quarnel-render wrote a file";
        const RunResult toStdout = RunProgram({BinaryPath("quarnel-render"), path, "-"});
        EXPECT_EQ(toStdout.Status, 1);
        EXPECT_EQ(toStdout.Out, "");
    }
}

TEST(FormatCli, AnUnknownTagPlaysAsFourChannelsWithANote)
{
    TempDir dir;
    ModWriterSong song = Tune(4, "M.K.");
    const std::string plain = dir / "plain.mod", odd = dir / "odd.mod";
    WriteFile(plain, Text(WriteMod(song)));
    song.Tag = "WOW!";
    WriteFile(odd, Text(WriteMod(song)));
    std::string err;
    const std::string got = Rendered(odd, 48000, &err);
    EXPECT_EQ(err, "quarnel-render: " + odd + " has the unknown tag \"WOW!\"; playing it as four channels\n");
    EXPECT_EQ(got, Rendered(plain, 48000));
}

// quarnel plays a gzip and a PowerPacker file as the plain module, float for
// float; quarnel-render renders them so too.
TEST(FormatCli, PackedModulesPlayTheFloatsOfThePlainFile)
{
    TempDir dir;
    const Bytes module = WriteMod(Tune(8, "8CHN"));
    WriteFile(dir / "plain.mod", Text(module));
    WriteFile(dir / "gzip.mod", Text(GzipBytes(module)));
    WriteFile(dir / "packed.mod", Text(CrunchPowerPacker(module)));
    constexpr long FRAMES = 40000;
    const std::string want = PlayedByQuarnel(dir / "plain.mod", FRAMES);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(FRAMES) * 2 * sizeof(float));
    ASSERT_NE(want, std::string(want.size(), '\0'));
    for (const char* name : {"gzip.mod", "packed.mod"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(PlayedByQuarnel(dir / name, FRAMES) == want);
        EXPECT_TRUE(Rendered(dir / name, FRAMES) == want);
    }
}

// One channel sounding at a time, at its own rows: channels 0 and 3 of each
// four on the left, 1 and 2 on the right.
TEST(FormatCli, MultichannelModulesPlayEachChannelOnItsSide)
{
    constexpr int ROWFRAMES = 6 * 960;
    constexpr int LATENCY = 60;  // frames before a change reaches the output
    TempDir dir;
    for (const auto& [tag, channels] : std::vector<std::pair<std::string, int>>{{"8CHN", 8}, {"6CHN", 6}, {"FLT8", 8}}) {
        SCOPED_TRACE(tag);
        const std::string path = dir / (tag + ".mod");
        WriteFile(path, Text(WriteMod(SoloChannels(channels, tag))));
        const long frames = ROWFRAMES * (SOLOFIRST + SOLOROWS * channels + 1);
        const std::vector<float> out = Floats(Rendered(path, frames));
        ASSERT_EQ(out.size(), 2 * static_cast<std::size_t>(frames));
        for (int c = 0; c < channels; c++) {
            const int start = ROWFRAMES * (SOLOFIRST + SOLOROWS * c) + LATENCY;
            double side[2] = {0.0, 0.0};
            for (int f = start; f < start + 2 * ROWFRAMES - LATENCY; f++)
                for (int s = 0; s < 2; s++)
                    side[s] += static_cast<double>(out[2 * f + s]) * out[2 * f + s];
            const bool left = c % 4 == 0 || c % 4 == 3;
            EXPECT_GT(side[0] + side[1], 10.0) << "channel " << c << " is silent";
            // The own side carries the main gain, the other the cross gain: 3:1 in energy.
            EXPECT_GT(left ? side[0] : side[1], 2.5 * (left ? side[1] : side[0])) << "channel " << c;
        }
    }
}

TEST(FormatCli, AFifteenSampleModuleRendersAsItsConversion)
{
    TempDir dir;
    ModWriterSong song = Tune(4, "M.K.");
    song.Sample(15).Data = RampSample(300);
    song.Cell(0, 2, 1) = {15, 320, 0xA, 0x02};
    WriteFile(dir / "wide.mod", Text(WriteMod(song)));
    song.SampleSlots = 15;
    song.Restart = 0x78;
    WriteFile(dir / "old.mod", Text(WriteMod(song)));
    const std::string want = Rendered(dir / "wide.mod", 100000);
    ASSERT_NE(want, std::string(want.size(), '\0'));
    EXPECT_TRUE(Rendered(dir / "old.mod", 100000) == want);
}

// A header with no pattern bytes after it is refused in one line, before any audio.
TEST(FormatCli, AHeaderWithoutPatternsIsRefused)
{
    TempDir dir;
    WriteFile(dir / "asound.conf", AlsaNoDeviceConfig());
    std::string header(1084, '\0');
    header.replace(TAGOFFSET, 4, "6CHN");
    const std::string path = dir / "header.mod";
    WriteFile(path, header);
    const RunResult played = RunProgram({BinaryPath("quarnel"), path}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
    EXPECT_EQ(played.Status, 1);
    EXPECT_EQ(played.Err, "quarnel: " + path + " is not a MOD module (it holds no pattern data)\n");
    const RunResult rendered = RunProgram({BinaryPath("quarnel-render"), path, dir / "out.wav"});
    EXPECT_EQ(rendered.Status, 1);
    EXPECT_EQ(rendered.Err, "quarnel-render: " + path + " is not a MOD module (it holds no pattern data)\n");
}

// A module cut short in its samples plays, the missing bytes as silence,
// with one note; the bytes it has sound as in the whole file.
TEST(FormatCli, AModuleCutShortPlaysWithANote)
{
    TempDir dir;
    ModWriterSong song = Tune(4, "M.K.");
    const Bytes whole = WriteMod(song);
    for (int slots : {31, 15}) {
        SCOPED_TRACE(slots);
        song.SampleSlots = slots;
        const Bytes full = WriteMod(song);
        const std::string all = dir / "all.mod", cut = dir / "cut.mod";
        WriteFile(all, Text(full));
        WriteFile(cut, Text(Bytes(full.begin(), full.end() - 120)));
        std::string err;
        const std::string got = Rendered(cut, 20000, &err);
        EXPECT_EQ(err, "quarnel-render: " + cut + ": the last 120 sample bytes are missing; they play as silence\n");
        EXPECT_EQ(got.size(), Rendered(all, 20000).size());
    }
}

// --info names the tracker each layout is taken for, its channels and its
// timing, as text and JSON.
TEST(FormatCli, InfoNamesTheTrackerTheChannelsAndTheTiming)
{
    TempDir dir;
    ModWriterSong ice = Tune(4, "M.K.");
    ice.Tag = std::string("MTN\0", 4);
    ModWriterSong hmn = Tune(4, "M&K!");
    ModWriterSong wide = Tune(8, "M.K.");
    wide.Restart = 0;
    ModWriterSong soundtracker = Tune(4, "M.K.");
    soundtracker.SampleSlots = 15;
    const struct {
        const char* Name;
        Bytes File;
        const char* Format;
        int Channels;
        const char* Timing;
    } cases[] = {
        {"fa06", WriteMod(Tune(6, "FA06")), "Digital Tracker (FA06)", 6, "cia"},
        {"cd61", WriteMod(Tune(6, "CD61")), "Octalyser (CD61)", 6, "cia"},
        {"wow", WriteMod(wide), "8-channel MOD (M.K.)", 8, "cia"},
        {"ice", WriteMod(ice), "Ice Tracker (MTN)", 4, "cia"},
        {"hmn", WriteMod(hmn), "His Master's Noise (M&K!)", 4, "cia"},
        {"st", WriteMod(soundtracker), "Soundtracker ()", 4, "cia"},
        {"ust", WriteMod(UltimateSong()), "Ultimate Soundtracker ()", 4, "cia"},
        {"vblank", WriteMod(VBlankSong()), "ProTracker (M.K.)", 4, "vblank"},
        {"xz", XzBytes(WriteMod(Tune(6, "FA06"))), "Digital Tracker (FA06)", 6, "cia"},
        {"bz2", Bzip2Bytes(WriteMod(VBlankSong())), "ProTracker (M.K.)", 4, "vblank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir / (std::string(c.Name) + ".mod");
        WriteFile(path, Text(c.File));
        const RunResult text = RunProgram({BinaryPath("quarnel-render"), "--info", path});
        ASSERT_EQ(text.Status, 0) << text.Err;
        for (const std::string& line : {"Format:      " + std::string(c.Format) + "\n",
                                        "Channels:    " + std::to_string(c.Channels) + "\n",
                                        "Timing:      " + std::string(c.Timing)})
            EXPECT_NE(text.Out.find(line), std::string::npos) << line << "\nin\n" << text.Out;
        const RunResult json = RunProgram({BinaryPath("quarnel-render"), "--info", "--json", path});
        EXPECT_NE(json.Out.find("\"timing\":\"" + std::string(c.Timing) + "\""), std::string::npos) << json.Out;
    }
}
