// The threaded whole-file renderer against one ModPlayer::Render call, bit for
// bit, for every thread count: whole renders of real and generated modules,
// cut into segments of many sizes, the state left behind, and the scout's
// state at every frame of a stretch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "paula/kernel.h"
#include "player/threadrender.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

constexpr int THREADCOUNTS[] = {1, 2, 3, 8, 14};

// The first frame in which two renders differ in any bit, or -1.
long FirstDifferentFrame(const std::vector<float>& got, const std::vector<float>& want)
{
    EXPECT_EQ(got.size(), want.size());
    for (std::size_t f = 0; 2 * f + 1 < got.size() && 2 * f + 1 < want.size(); f++)
        if (std::memcmp(&got[2 * f], &want[2 * f], 2 * sizeof(float)) != 0)
            return static_cast<long>(f);
    return -1;
}

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A voice's fields, its block pointers as offsets into the image they point into.
auto VoiceFields(const PaulaVoice& v, const std::vector<std::uint8_t>& image)
{
    const auto at = [&](const std::int8_t* p) {
        return p ? p - reinterpret_cast<const std::int8_t*>(image.data()) : -1L;
    };
    return std::make_tuple(v.SamplePos, v.VolPhase, v.PeriodLeft, Bits(v.Level), at(v.SampleData), v.SampleLen,
                           at(v.QueueData), v.QueueLen, v.Period, v.Volume);
}

// Everything a render leaves behind that later frames depend on, the ring
// entries after the write position included. Each player's samples lie in
// the image given with it.
void ExpectSameState(const Paula& a, const ModPlayer& got, const std::vector<std::uint8_t>& gotImage, const Paula& b,
                     const ModPlayer& want, const std::vector<std::uint8_t>& wantImage)
{
    EXPECT_EQ(std::make_tuple(a.WritePos, a.ReadPos, Bits(a.ReadFrac)),
              std::make_tuple(b.WritePos, b.ReadPos, Bits(b.ReadFrac)));
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(VoiceFields(a.Voices[v], gotImage), VoiceFields(b.Voices[v], wantImage)) << "voice " << v;
    EXPECT_EQ(std::memcmp(a.Ring, b.Ring, sizeof a.Ring), 0) << "ring entries differ";
    EXPECT_EQ(PlayerProbe::Sequence(got), PlayerProbe::Sequence(want));
    EXPECT_TRUE(PlayerProbe::SameChannels(got, want)) << "channels differ";
}

void ExpectSameState(const PlayerRig& got, const PlayerRig& want)
{
    ExpectSameState(*got.Chip, *got.Player, got.Image, *want.Chip, *want.Player, want.Image);
}

// All four channels busy with looped and one-shot samples, slides, vibrato,
// tremolo, arpeggio and retriggers, under changes of speed and tempo (down to
// the shortest and up to the longest tick), pattern delays, a break and a
// jump back.
std::vector<std::uint8_t> BusySong()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(600);
    song.Sample(1).LoopStart = 50;
    song.Sample(1).LoopLength = 200;
    song.Sample(2).Data = RampSample(3000);
    song.Sample(2).Volume = 40;
    song.Sample(3).Data = RampSample(90);
    song.Sample(3).LoopStart = 10;
    song.Sample(3).LoopLength = 35;
    song.SongLength = 3;
    song.Orders[0] = 0;
    song.Orders[1] = 1;
    song.Orders[2] = 0;
    const int effects[][2] = {{0, 0x47}, {4, 0x38}, {0xA, 0x03}, {1, 0x02}, {3, 0x08},
                              {7, 0x46}, {0xE, 0x92}, {2, 0x05}, {0xC, 0x20}, {0, 0}};
    for (int p = 0; p < 2; p++)
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 4; c++) {
                if ((r + c + p) % 3 == 2)
                    continue;
                const int* fx = effects[(r * 4 + c + 7 * p) % 10];
                song.Cell(p, r, c) = {1 + (r + c) % 3, 113 + 37 * ((r * 5 + c * 11 + p) % 21), fx[0], fx[1]};
            }
    // Timing on channel 3: tempo and speed changes, pattern delays.
    const int timing[][3] = {{0, 4, 0xFF},  {0, 9, 0x20},  {0, 14, 0x03}, {0, 20, 0x7D}, {0, 27, 0x01},
                             {0, 33, 0x06}, {0, 40, 0xA0}, {1, 3, 0x1F},  {1, 8, 0x02},  {1, 30, 0x05}};
    for (const auto& t : timing)
        song.Cell(t[0], t[1], 3) = {0, 0, 0xF, t[2]};
    song.Cell(0, 17, 2) = {0, 0, 0xE, 0xE3};
    song.Cell(0, 45, 2) = {0, 0, 0xE, 0xEF};
    song.Cell(1, 12, 2) = {0, 0, 0xE, 0xE1};
    song.Cell(1, 50, 1) = {0, 0, 0xD, 0x10};
    song.Cell(0, 60, 0) = {0, 0, 0xB, 0x01};
    return WriteMod(song);
}

// A note on each channel and the LED filter switched on and off every few rows.
std::vector<std::uint8_t> LedSong()
{
    ModWriterSong song;
    song.Sample(1).Data = RampSample(64);
    song.Sample(1).LoopLength = 32;
    for (int c = 0; c < 4; c++)
        song.Cell(0, 0, c) = {1, 214 + 100 * c, 0, 0};
    for (int r = 3; r < 64; r += 5)
        song.Cell(0, r, 1) = {0, 0, 0xE, (r / 5) % 2};
    return WriteMod(song);
}

std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<float> OneRender(PlayerRig& rig, long frames)
{
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    rig.Render(out.data(), static_cast<unsigned long>(frames));
    return out;
}

// Renders with every thread count and compares the floats and the state left
// behind with one Render call; the channels of mutes (bit c for channel c)
// are muted in both.
void ExpectSameAsOneRender(const std::vector<std::uint8_t>& module, long frames, int segmentFrames,
                           const SoundOptions& sound = SoundOptions(), unsigned mutes = 0)
{
    const auto mute = [mutes](PlayerRig& rig) {
        for (int c = 0; c < rig.Player->Channels(); c++)
            rig.Player->Mute(c, (mutes >> c & 1) != 0);
    };
    PlayerRig reference(module, sound);
    mute(reference);
    const std::vector<float> want = OneRender(reference, frames);
    EXPECT_NE(want, std::vector<float>(want.size(), 0.0f)) << "a silent comparison shows nothing";
    for (int threads : THREADCOUNTS) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        PlayerRig rig(module, sound);
        mute(rig);
        std::vector<float> got(want.size());
        ThreadRender(*rig.Board, *rig.Player, got.data(), frames, threads, segmentFrames);
        EXPECT_EQ(FirstDifferentFrame(got, want), -1);
        ExpectSameState(rig, reference);
    }
}

}  // namespace

// The default chip's frames of two laps round the ring.
const int LAPFRAMES = Paula().LapFrames();

TEST(ThreadRender, EveryThreadCountGivesTheFloatsOfOneRender)
{
    struct Case {
        const char* Name;
        long Frames;
        int SegmentFrames;
    };
    // Lengths and segment sizes that share no factor with a tick, a refill
    // or a filter batch; segments shorter than the ring's two laps are
    // passed with every refill written.
    const Case cases[] = {
        {"default segments", 5L * SEGMENTFRAMES + 4321, SEGMENTFRAMES},
        {"segments that reuse every slot", 41L * 4001 + 17, 4001},
        {"one frame past two laps", 600L * (LAPFRAMES + 1) + 5, LAPFRAMES + 1},
        {"shorter than two laps", 300L * 61 + 60, 61},
        {"single frames", 333, 1},
        {"one segment and a frame", 2001, 2000},
        {"one segment only", 1999, 2000},
    };
    const std::vector<std::uint8_t> busy = BusySong();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        ExpectSameAsOneRender(busy, k.Frames, k.SegmentFrames);
    }
}

// A mute acts inside the player's own ticks, so it runs on every thread.
TEST(ThreadRender, MutedChannelsGiveTheFloatsOfOneRender)
{
    const std::vector<std::uint8_t> busy = BusySong();
    for (unsigned mutes : {0x1u, 0x6u, 0xBu}) {
        SCOPED_TRACE(testing::Message() << "mutes " << mutes);
        ExpectSameAsOneRender(busy, 9L * 4001 + 17, 4001, SoundOptions(), mutes);
    }
}

TEST(ThreadRender, TheStepsEngineGivesItsOwnFloatsOnEveryThreadCount)
{
    SoundOptions steps;
    steps.Engine = PaulaEngine::Steps;
    ExpectSameAsOneRender(BusySong(), 5L * SEGMENTFRAMES + 4321, SEGMENTFRAMES, steps);
    ExpectSameAsOneRender(BusySong(), 300L * 61 + 60, 61, steps);
}

TEST(ThreadRender, TheAnalogueStageAndTheLedRunOnInOrderAtEveryClockAndRate)
{
    // The LED switches at rows that fall inside segments and across cuts.
    const std::vector<std::uint8_t> busy = BusySong();
    const struct {
        ::Clock Clock;
        int Rate;
        AnalogFilter Filter;
        ::Led Led;
        float GainDb;
    } sounds[] = {
        {Clock::Model, OUTRATE, AnalogFilter::A500, Led::Auto, 0.0f},
        {Clock::Pal, 44100, AnalogFilter::A1200, Led::On, -3.0f},
        {Clock::Ntsc, 96000, AnalogFilter::None, Led::Auto, 2.0f},
        {Clock::Pal, MINOUTRATE, AnalogFilter::A500, Led::Off, 0.0f},
    };
    for (const auto& k : sounds) {
        SoundOptions sound;
        sound.Clock = k.Clock;
        sound.Rate = k.Rate;
        sound.Filter = k.Filter;
        sound.Led = k.Led;
        sound.GainDb = k.GainDb;
        SCOPED_TRACE(testing::Message() << "rate " << k.Rate << ", filter " << static_cast<int>(k.Filter));
        ExpectSameAsOneRender(LedSong(), 3L * k.Rate + 777, k.Rate / 4 + 3, sound);
        ExpectSameAsOneRender(busy, 2L * k.Rate + 5, k.Rate / 3, sound);
    }
}

TEST(ThreadRender, RealModulesEveryThreadCount)
{
    const struct {
        const char* Package;
        const char* Path;
    } modules[] = {
        {"tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod"},
        {"circuslinux-data", "usr/share/games/circuslinux/data/music/finally.mod"},
    };
    int played = 0;
    for (const auto& m : modules) {
        const std::string path = RealModule(m.Package, m.Path);
        if (path.empty())
            continue;
        SCOPED_TRACE(path);
        // Whole seconds and a part of a segment, in segments of the default
        // size and of a size with no common factor.
        ExpectSameAsOneRender(FileBytes(path), 8L * OUTRATE + 9876, SEGMENTFRAMES);
        ExpectSameAsOneRender(FileBytes(path), 3L * OUTRATE + 1, 2999);
        played++;
    }
    if (played == 0)
        GTEST_SKIP() << "Debian's archive cannot be reached: no real module to render";
}

TEST(ThreadRender, ThreadsGiveThePlainKernelsFloats)
{
    constexpr long FRAMES = 12345;
    const std::vector<std::uint8_t> busy = BusySong();
    ASSERT_TRUE(SelectPaulaKernel(PaulaKernel::Plain));
    PlayerRig plain(busy);
    const std::vector<float> want = OneRender(plain, FRAMES);
    SelectPaulaKernel(BestPaulaKernel());
    for (int threads : THREADCOUNTS) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        PlayerRig rig(busy);
        std::vector<float> got(want.size());
        ThreadRender(*rig.Board, *rig.Player, got.data(), FRAMES, threads, 1000);
        EXPECT_EQ(FirstDifferentFrame(got, want), -1);
    }
}

// The scout leaves stale ring entries behind while it skips and writes them
// again in the last two laps: from one exact state, a cut at every frame of a
// stretch that holds tick boundaries and every phase of the refills meets the
// state that rendering reaches there.
TEST(ThreadRender, ThePassReachesTheRenderedStateAtEveryFrame)
{
    constexpr int START = 5000;    // frames rendered first
    constexpr int SKIPPED = 300;   // frames passed without writing, at least, before each cut
    constexpr int STRETCH = 1000;  // cuts, one frame apart: over a tick at tempo 125, and 25 refills
    PlayerRig rendered(BusySong());
    std::vector<float> out(2 * (START + SKIPPED + STRETCH));
    rendered.Render(out.data(), START);
    PlayerRig scout(BusySong());
    scout.Render(out.data(), START);
    rendered.Render(out.data(), SKIPPED + LAPFRAMES);
    int ticks = 0;
    for (int cut = 0; cut < STRETCH; cut++) {
        SCOPED_TRACE(testing::Message() << "cut " << cut);
        PlayerRig passed(BusySong());
        *passed.Board = *scout.Board;
        *passed.Player = *scout.Player;
        passed.Board->Pass(*passed.Player, SKIPPED + cut, false);
        passed.Board->Pass(*passed.Player, LAPFRAMES, true);
        ExpectSameState(*passed.Chip, *passed.Player, scout.Image, *rendered.Chip, *rendered.Player, rendered.Image);
        if (HasFailure())
            return;
        ticks += PlayerProbe::TickLeft(*rendered.Player) == 0;
        rendered.Render(out.data(), 1);
    }
    EXPECT_GE(ticks, 1) << "the stretch holds no cut at a tick boundary";
}

TEST(ThreadRender, ASinkThatStopsEndsTheRenderWhereItStopped)
{
    constexpr int SEGMENT = 1000;
    constexpr int TAKEN = 3;  // pieces the sink accepts; it refuses the next
    const std::vector<std::uint8_t> busy = BusySong();
    for (int threads : THREADCOUNTS) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        PlayerRig rig(busy);
        std::vector<float> got;
        int pieces = 0;
        const bool complete = ThreadRender(
            *rig.Board, *rig.Player, 40L * SEGMENT, threads,
            [&](float* frames, int count) {
                got.insert(got.end(), frames, frames + 2 * count);
                return ++pieces <= TAKEN;
            },
            SEGMENT);
        EXPECT_FALSE(complete);
        EXPECT_EQ(pieces, TAKEN + 1);
        // The player stands after the frames handed over, refused piece included.
        PlayerRig reference(busy);
        EXPECT_EQ(FirstDifferentFrame(got, OneRender(reference, (TAKEN + 1) * SEGMENT)), -1);
        ExpectSameState(rig, reference);
    }
}
