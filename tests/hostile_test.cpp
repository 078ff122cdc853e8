// Hostile modules: files that break every assumption of the format. Each is
// played for a few seconds through the render driver, twice from fresh
// objects, and must give the same finite, bounded output both times, without
// a read outside the image (the sanitizer build runs this too) and without a
// hang (a watchdog ends the process).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/moduleload.h"
#include "tests/fuzz/fetch_range.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int FRAMESPERSECOND = 48000;
constexpr int BLOCKFRAMES = 470;          // no longer than the shortest tick, so that every tick's triggers are seen
constexpr int WATCHDOGSECONDS = 120;      // far beyond any case, also under the sanitizers
constexpr float OUTPUTBOUND = 4.0f;       // twice the loudest steady signal the chip can give

enum class Sound { Any, Silent, Audible };

struct HostileCase {
    std::string Name;
    std::function<Bytes()> File;
    double Seconds;
    Sound Expect;
};

// Ends the process if a case does not finish: a hang must fail, not stall.
struct Watchdog {
    Watchdog() { alarm(WATCHDOGSECONDS); }
    ~Watchdog() { alarm(0); }
};

// The output of the render driver. At the normal periods a voice fetches
// only a few hundred bytes in a block, far from the end of a long range, so
// the voices' ranges are checked after every block as well.
std::vector<float> Play(const Bytes& file, double seconds)
{
    PlayerRig rig(file);
    const int frames = static_cast<int>(seconds * FRAMESPERSECOND);
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    for (int done = 0; done < frames; done += BLOCKFRAMES) {
        rig.Render(out.data() + 2 * done, static_cast<unsigned long>(std::min(BLOCKFRAMES, frames - done)));
        for (int c = 0; c < MAXVOICES; c++) {
            if (const char* fault = FetchRangeFault(rig.Chip->Voices[c], rig.Image.data())) {
                ADD_FAILURE() << "voice " << c << ": " << fault;
                return out;
            }
        }
    }
    return out;
}

Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Samples 1 and 2: a looped ramp and a plain one with a finetune and an
// overloud header volume.
void AddSamples(ModWriterSong& song)
{
    song.Sample(1).Data = RampSample(64);
    song.Sample(1).LoopStart = 8;
    song.Sample(1).LoopLength = 16;
    song.Sample(2).Data = RampSample(300);
    song.Sample(2).Finetune = -3;
    song.Sample(2).Volume = 200;
}

// A short tune on all four channels.
ModWriterSong Tune()
{
    ModWriterSong song;
    AddSamples(song);
    for (int row = 0; row < 64; row += 2)
        song.Cell(0, row, (row / 2) % 4) = {row % 4 ? 2 : 1, row % 8 ? 428 : 214, 0, 0};
    return song;
}

// The tune on every channel of another layout; hostile, it names every
// pattern and, on odd rows, the last samples: at the largest length in 31
// slots, and past the 15 a Soundtracker module has (which a header of such
// lengths or volumes would not pass for).
Bytes LayoutTune(const char* tag, int channels, int slots, bool hostile)
{
    ModWriterSong song;
    AddSamples(song);
    song.Tag = tag;
    song.Channels = channels;
    song.SampleSlots = slots;
    if (slots == 15)
        song.Sample(2).Volume = 64;
    for (int row = 0; row < 64; row++)
        song.Cell(0, row, row % channels) = {row % 3 ? 2 : 1, row % 8 ? 428 : 214, row % 4 == 1 ? 9 : 0, row * 4};
    if (hostile) {
        for (int i = 3; slots == 31 && i <= slots; i++)
            song.Sample(i).LengthWords = 0xFFFF;
        song.Orders[1] = 127;
        song.SongLength = 2;
        for (int row = 1; row < 64; row += 2)
            song.Cell(0, row, (row + 1) % channels) = {31 - row % 3, 113, 9, 0xFF};
    }
    return WriteMod(song);
}

// A file cut within its patterns, or within its header.
Bytes CutLayout(const char* tag, int channels, int slots, std::size_t size)
{
    Bytes b = LayoutTune(tag, channels, slots, false);
    b.resize(size);
    return b;
}

Bytes Truncated(std::size_t size)
{
    Bytes b = WriteMod(Tune());
    b.resize(size);
    return b;
}

// One effect at two parameters: with notes on the first row (channel 3
// without one), alone on the next, then speed 3 and a break back to row 0.
Bytes EffectModule(int effect, int low, int high)
{
    ModWriterSong song;
    AddSamples(song);
    song.Cell(0, 0, 0) = {1, 428, effect, low};
    song.Cell(0, 0, 1) = {2, 428, effect, high};
    song.Cell(0, 0, 2) = {1, 856, effect, high};
    song.Cell(0, 0, 3) = {0, 0, effect, low};
    song.Cell(0, 1, 0) = {0, 0, effect, high};
    song.Cell(0, 1, 1) = {0, 0, effect, low};
    song.Cell(0, 1, 2) = {0, 0, effect, low};
    song.Cell(0, 1, 3) = {0, 0, effect, high};
    song.Cell(0, 2, 0) = {0, 0, 0xF, 3};
    song.Cell(0, 2, 3) = {0, 0, 0xD, 0};
    return WriteMod(song);
}

// Every sample at the largest length and every pattern named: the sample data
// would need more than the 4 MiB, so the last samples start past the image.
Bytes LengthsPastImage()
{
    ModWriterSong song;
    for (ModWriterSample& s : song.Samples)
        s.LengthWords = 0xFFFF;
    song.Sample(1).Data = RampSample(256);
    song.Orders[1] = 127;
    song.SongLength = 2;
    const int samples[] = {31, 1, 16, 30};
    for (int row = 0; row < 64; row++)
        song.Cell(0, row, row % 4) = {samples[row % 4], 428, row % 4 == 1 ? 0 : 9, row * 4};
    return WriteMod(song);
}

// Sample 31 starts near the end of the image, its loop ends past it, and the
// other samples loop from beyond their own ends or start far in.
Bytes LoopsPastImage()
{
    ModWriterSong song;
    for (int i = 1; i <= 30; i++)
        song.Sample(i).LengthWords = 0xFFFF;
    song.Sample(31).LengthWords = 0xFFFF;
    song.Sample(31).LoopStart = 0xFFF0;
    song.Sample(31).LoopLength = 0xFFFF;
    song.Sample(30).LoopStart = 0xFFFF;
    song.Sample(30).LoopLength = 2;
    song.Sample(1).Data = RampSample(64);
    song.Sample(1).LoopStart = 0x8000;
    song.Sample(1).LoopLength = 0x7FFF;
    const int effects[] = {0, 9, 9, 0};
    for (int row = 0; row < 64; row++)
        song.Cell(0, row, row % 4) = {row % 3 ? 31 : row % 2 ? 30 : 1, 113, effects[row % 4], 0xFF};
    return WriteMod(song);
}

// Entries past the last pattern, played after a break out of the tune.
Bytes OrdersPastPatterns()
{
    ModWriterSong song = Tune();
    for (int i = 0; i < 128; i++)
        song.Orders[i] = static_cast<std::uint8_t>(i % 2 ? 128 + i : 0);
    song.Orders[2] = 128;
    song.SongLength = 128;
    song.Cell(0, 9, 0) = {0, 0, 0xD, 0};
    return WriteMod(song);
}

// Positions 0 to 126 break after two ticks, at speed 2 and tempo 255, so
// that the song reaches the end of the order list and wraps within seconds.
Bytes SongLength255()
{
    ModWriterSong song = Tune();
    song.Cell(1, 0, 0) = {0, 0, 0xF, 2};
    song.Cell(1, 0, 1) = {0, 0, 0xF, 0xFF};
    song.Cell(1, 0, 2) = {0, 0, 0xD, 0};
    for (int i = 0; i < 127; i++)
        song.Orders[i] = 1;
    song.SongLength = 255;
    return WriteMod(song);
}

Bytes SampleNumbersPast31()
{
    ModWriterSong song;
    AddSamples(song);
    for (int row = 0; row < 64; row++)
        song.Cell(0, row, row % 4) = {row % 5 == 0 ? 1 : 32 + row * 3, 428, 0, 0};
    return WriteMod(song);
}

// Periods below the table's range match no note; 4095 matches the lowest.
Bytes OddPeriods()
{
    ModWriterSong song;
    AddSamples(song);
    song.Cell(0, 0, 0) = {1, 4095, 0, 0};
    song.Cell(0, 0, 1) = {2, 4095, 0, 0x37};
    song.Cell(0, 0, 2) = {1, 4095, 4, 0xFF};
    song.Cell(0, 0, 3) = {0, 0, 0xF, 2};
    for (int period = 1; period <= 28; period++)
        song.Cell(0, period, period % 4) = {1 + period % 2, period, period % 3 ? 0 : 3, 0xFF};
    return WriteMod(song);
}

Bytes RandomImage()
{
    std::mt19937 gen(20240610);
    Bytes b(IMAGESIZE);
    for (std::uint8_t& x : b)
        x = static_cast<std::uint8_t>(gen() & 0xFF);
    return b;
}

// Through the host's loader: the file is cut at 4 MiB.
Bytes LoadedFromLargeFile()
{
    Bytes file = RandomImage();
    const Bytes tune = WriteMod(Tune());
    std::copy(tune.begin(), tune.end(), file.begin());
    file.resize(IMAGESIZE + 4096, 0x5A);
    TempDir dir;
    WriteFile(dir / "large.mod", std::string(file.begin(), file.end()));
    Bytes image(IMAGESIZE, 0);
    const ModuleLoad r = LoadModule((dir / "large.mod").c_str(), image.data());
    EXPECT_EQ(r.FailedCall, nullptr);
    EXPECT_EQ(r.Bytes, IMAGESIZE);
    EXPECT_TRUE(r.Cut);
    EXPECT_EQ(std::memcmp(image.data(), file.data(), IMAGESIZE), 0);
    return image;
}

std::vector<HostileCase> Cases()
{
    std::vector<HostileCase> cases = {
        {"AllFF", [] { return Filled(IMAGESIZE, 0xFF); }, 3, Sound::Any},
        {"AllZero", [] { return Filled(IMAGESIZE, 0x00); }, 2, Sound::Silent},
        {"OneByteFile", [] { return Filled(1, 'M'); }, 2, Sound::Silent},
        {"File1083Bytes", [] { return Truncated(PATTERNOFFSET - 1); }, 2, Sound::Silent},
        {"SampleLengthsPastImage", LengthsPastImage, 3, Sound::Audible},
        {"LoopsPastImage", LoopsPastImage, 3, Sound::Audible},
        {"OrderEntries128To255", OrdersPastPatterns, 3, Sound::Audible},
        {"SongLength255", SongLength255, 4, Sound::Audible},
        {"SampleNumbersPast31", SampleNumbersPast31, 2, Sound::Audible},
        {"Periods1To28And4095", OddPeriods, 3, Sound::Audible},
        {"RandomImage", RandomImage, 3, Sound::Any},
        {"LargerThanImage", LoadedFromLargeFile, 2, Sound::Audible},
    };
    // Every layout, playing and with lengths and loops past the image.
    const struct {
        const char* Name;
        const char* Tag;
        int Channels, Slots;
    } layouts[] = {
        {"OneChannel", "1CHN", 1, 31}, {"ThreeChannels", "TDZ3", 3, 31}, {"SixChannels", "6CHN", 6, 31},
        {"EightChannels", "OCTA", 8, 31}, {"SplitPatterns", "FLT8", 8, 31}, {"SixteenChannels", "16CH", 16, 31},
        {"ThirtyTwoChannels", "32CN", 32, 31}, {"FifteenSamples", "", 4, 15}, {"UnknownTag", "WOW!", 4, 31},
    };
    for (const auto& l : layouts) {
        const auto layout = l;
        cases.push_back({std::string(l.Name) + "Tune", [layout] { return LayoutTune(layout.Tag, layout.Channels, layout.Slots, false); },
                         2, Sound::Audible});
        cases.push_back({std::string(l.Name) + "PastImage", [layout] { return LayoutTune(layout.Tag, layout.Channels, layout.Slots, true); },
                         2, Sound::Audible});
    }
    // Cut short: what the header names is missing, the file plays as it is.
    cases.push_back({"ThirtyTwoChannelsCutInPatterns", [] { return CutLayout("32CH", 32, 31, 5000); }, 2, Sound::Any});
    cases.push_back({"SplitPatternsCutInPatterns", [] { return CutLayout("FLT8", 8, 31, 2500); }, 2, Sound::Any});
    cases.push_back({"FifteenSamplesCutInHeader", [] { return CutLayout("", 4, 15, 500); }, 2, Sound::Silent});
    // Packed: the whole module, and damaged data.
    cases.push_back({"Gzipped", [] { return GzipBytes(LayoutTune("8CHN", 8, 31, true)); }, 2, Sound::Audible});
    cases.push_back({"PowerPacked", [] { return CrunchPowerPacker(LayoutTune("6CHN", 6, 31, false)); }, 2, Sound::Audible});
    cases.push_back({"PowerPackedDamaged", [] {
                         Bytes b = CrunchPowerPacker(LayoutTune("6CHN", 6, 31, false));
                         for (std::size_t i = 8; i + 4 < b.size(); i += 5)
                             b[i] ^= 0xA5;
                         return b;
                     }, 2, Sound::Any});
    const char* hex = "0123456789ABCDEF";
    for (int e = 0; e < 16; e++) {
        if (e != 0xE)
            cases.push_back({std::string("Effect") + hex[e] + "With00AndFF", [e] { return EffectModule(e, 0x00, 0xFF); }, 2, Sound::Any});
    }
    for (int sub = 0; sub < 16; sub++) {
        cases.push_back({std::string("EffectE") + hex[sub] + "With0AndF",
                         [sub] { return EffectModule(0xE, sub << 4, sub << 4 | 0xF); }, 2, Sound::Any});
    }
    return cases;
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.Name; }

class Hostile : public testing::TestWithParam<HostileCase> {};

}  // namespace

TEST_P(Hostile, PlaysTheSameBoundedOutputTwice)
{
    const HostileCase& c = GetParam();
    Watchdog watchdog;
    const Bytes file = c.File();
    const std::vector<float> first = Play(file, c.Seconds);
    const std::vector<float> second = Play(file, c.Seconds);
    ASSERT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0) << "output differs between two plays";
    float peak = 0.0f;
    for (float f : first) {
        ASSERT_TRUE(std::isfinite(f));
        peak = std::max(peak, std::fabs(f));
    }
    EXPECT_LE(peak, OUTPUTBOUND);
    if (c.Expect == Sound::Silent) {
        EXPECT_EQ(peak, 0.0f);
    } else if (c.Expect == Sound::Audible) {
        EXPECT_GT(peak, 0.01f) << "the playable part of the module stayed silent";
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, Hostile, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.Name; });

