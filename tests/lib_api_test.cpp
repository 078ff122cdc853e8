// The C API: the same floats as the player, what it tells about a module,
// subsongs, seeking and muting, settings, refusals, and modules on threads.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "player/songlength.h"
#include "player/subsongs.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Floats = std::vector<float>;

// Frames of one row at the default speed 6 and tempo 125.
constexpr std::int64_t ROW = 6 * 960;

// Owns the handle: the constructor opens it and the destructor closes it. Objects must not be
// copied, since the implicit copy would hold the same M and both destructors would close it.
struct Module {
    quarnel_module* M = nullptr;
    // Keeps the text after the local buffer of the constructor is gone, so a test can compare it
    // or print it when M is null.
    std::string Error;

    // A refused file does not throw: M is then null and Error says why, so each test checks M
    // itself.
    explicit Module(const Bytes& file, const quarnel_settings* settings = nullptr)
    {
        // Starts as an empty string, so Error is well defined even when the open writes nothing
        // into it.
        char error[256] = "";
        M = quarnel_open(file.data(), file.size(), settings, error, sizeof error);
        Error = error;
    }
    // The written bytes are a temporary that dies when the delegated constructor returns, so
    // modules built this way are rendered after their input is gone.
    explicit Module(const ModWriterSong& song, const quarnel_settings* settings = nullptr)
        : Module(WriteMod(song), settings)
    {
    }
    // M may be null here after a refused open; that quarnel_close takes a null is checked in
    // EveryFailedOpenGivesNullAndOneLine.
    ~Module() { quarnel_close(M); }
};

// Gives a test a complete set of settings, size field included, in which it changes just the
// fields it is about.
quarnel_settings Defaults()
{
    quarnel_settings s;
    quarnel_default_settings(&s);
    return s;
}

// Everything quarnel_render gives until it ends, asked for in blocks of the given sizes in turn.
Floats RenderAll(quarnel_module* m, const std::vector<std::size_t>& blocks = {4096})
{
    // Must not be called on a module with loops 0: the loop ends on a short block, which an
    // endless rendering does not give.
    Floats out;
    for (std::size_t i = 0;; i++) {
        // With {959, 1, 3636, 100000} the fifth call asks for 959 again. The list must not be
        // empty, as its size is the divisor.
        const std::size_t want = blocks[i % blocks.size()];
        const std::size_t at = out.size();
        // Two floats make a frame. The vector grows by the full request first, so the library
        // writes straight into it, and is then cut back to the frames it gave.
        out.resize(at + 2 * want);
        const std::size_t got = quarnel_render(m, out.data() + at, want);
        out.resize(at + 2 * got);
        // Fewer frames than asked for mean the end. When the length is an exact multiple of the
        // blocks, one more call returns 0 and ends the loop.
        if (got < want)
            return out;
    }
}

// The sound of the library's default settings: the pal machine's clock.
SoundOptions DefaultSound()
{
    // The clock is the one option set here; for the rest the tests count on SoundOptions and
    // quarnel_default_settings meaning the same sound.
    SoundOptions sound;
    sound.Clock = Clock::Pal;
    return sound;
}

// The frames that the player itself renders for one playthrough.
Floats PlayerFrames(const Bytes& file, int loops = 1, const SoundOptions& sound = DefaultSound())
{
    // MeasureSong gets a full image of IMAGESIZE bytes, with zeros after the file's end. The copy
    // has no bound of its own, so the file must not be longer than that.
    Bytes image(IMAGESIZE, 0);
    std::copy(file.begin(), file.end(), image.begin());
    PlayerRig rig(file, sound);
    // The length comes from a scan of its own, and the rig supplies the channel count. The rig is
    // then still at its start when it renders.
    const SongLength length = MeasureSong(image.data(), rig.Player->Channels(), loops, PLAYTHROUGHCAP, sound);
    Floats out(static_cast<std::size_t>(2 * length.Frames));
    rig.Render(out.data(), static_cast<unsigned long>(length.Frames));
    return out;
}

}  // namespace

// Reads the expected floats from the player directly, then renders the same file through the
// library once for each list of block sizes and wants equality to the bit.
TEST(LibApi, RendersThePlayersFloatsInBlocksOfAnySize)
{
    const Bytes file = WriteMod(BusyTune());
    const Floats expected = PlayerFrames(file);
    ASSERT_GT(expected.size(), 0u);
    // The lists try single frames, equal blocks, blocks that change from call to call, and one
    // request of 4194304 frames. In the third, 959 stops one frame short of a 960-frame tick at
    // the default tempo and 1 completes it.
    for (const std::vector<std::size_t>& blocks :
         std::vector<std::vector<std::size_t>>{{1}, {4096}, {959, 1, 3636, 100000}, {1u << 22}}) {
        // Single frames cost one call each, so that list is left out for a tune of more than
        // 200000 frames; expected counts floats, two for each frame.
        if (blocks == std::vector<std::size_t>{1} && expected.size() > 2 * 200000)
            continue;
        // Rendering uses the module up, so each list starts with a newly opened one.
        Module m(file);
        ASSERT_TRUE(m.M) << m.Error;
        // With the default of one loop the whole rendering and one playthrough are the same
        // length.
        EXPECT_EQ(quarnel_total_frames(m.M), static_cast<std::int64_t>(expected.size() / 2));
        EXPECT_EQ(quarnel_playthrough_frames(m.M), static_cast<std::int64_t>(expected.size() / 2));
        const Floats got = RenderAll(m.M, blocks);
        EXPECT_TRUE(got == expected) << "blocks of " << blocks[0];
        float end[8];
        EXPECT_EQ(quarnel_render(m.M, end, 4), 0u) << "after the end";
    }
}

// The scans for the song's length and its subsongs run the replayer alone:
// only the module's own chip builds its filter taps, and a change of the
// analogue stage while it plays builds none.
TEST(LibApi, OneOpenBuildsTheFilterTapsOnce)
{
    // Each pair is the number of positions and the last row played: {2, 10} is 64 + 11 rows and
    // {1, 5} is 6 rows, so the file holds two subsongs and number 1 exists.
    const Bytes file = WriteMod(Songs({{2, 10}, {1, 5}}));
    for (int loops : {1, 3, 0}) {
        quarnel_settings s = Defaults();
        s.loops = loops;
        s.subsong = 1;
        // The counter belongs to the class and not to a chip, so earlier tests have already raised
        // it; just the difference from here on counts.
        const long before = Paula::TapBuilds();
        Module m(file, &s);
        ASSERT_TRUE(m.M) << m.Error;
        EXPECT_EQ(Paula::TapBuilds() - before, 1) << loops << " loops";
        // Neither call may add to the count: both act on the chip that the open has already built.
        quarnel_seek(m.M, 0, 3);
        quarnel_set_filter(m.M, QUARNEL_FILTER_A1200);
        EXPECT_EQ(Paula::TapBuilds() - before, 1) << "after a seek and a new filter";
    }
}

// Sets the same choices twice, in the player's SoundOptions and in the C settings, and wants
// identical floats. An option added to one side needs its partner on the other.
TEST(LibApi, TheSoundSettingsGiveThePlayersFloatsWithTheSameOptions)
{
    const Bytes file = WriteMod(BusyTune());
    SoundOptions sound;
    // Each value differs from what the other tests leave as default or would be hard to mistake
    // for it, so a setting dropped on its way to the player shows as a difference.
    sound.Clock = Clock::Ntsc;
    sound.Rate = 44100;
    sound.Filter = AnalogFilter::A500;
    sound.Led = Led::On;
    sound.GainDb = -4.5f;
    sound.Separation = -0.25f;
    quarnel_settings settings;
    quarnel_default_settings(&settings);
    settings.clock = QUARNEL_CLOCK_NTSC;
    settings.rate = 44100;
    settings.filter = QUARNEL_FILTER_A500;
    settings.led = QUARNEL_LED_ON;
    settings.gain_db = -4.5f;
    settings.separation = -0.25f;
    const Floats expected = PlayerFrames(file, 1, sound);
    Module m(file, &settings);
    ASSERT_TRUE(m.M) << m.Error;
    EXPECT_EQ(quarnel_total_frames(m.M), static_cast<std::int64_t>(expected.size() / 2));
    EXPECT_TRUE(RenderAll(m.M, {5000}) == expected);
    // Guards the comparison above: if both sides ignored the options they would still agree with
    // each other.
    EXPECT_FALSE(PlayerFrames(file) == expected) << "the options change the sound";
}

TEST(LibApi, LoopsAndEndlessRendering)
{
    const Bytes file = WriteMod(BusyTune());
    quarnel_settings s = Defaults();
    s.loops = 3;
    Module three(file, &s);
    ASSERT_TRUE(three.M) << three.Error;
    // The player measures and renders three loops in one go, so the joins between playthroughs
    // must match as well as the playthroughs.
    EXPECT_EQ(RenderAll(three.M, {30000}), PlayerFrames(file, 3));
    // A lower bound and not an exact multiple: the test asks just that more than two playthroughs'
    // worth is rendered.
    EXPECT_GT(quarnel_total_frames(three.M), 2 * quarnel_playthrough_frames(three.M));

    s.loops = 0;
    Module endless(file, &s);
    ASSERT_TRUE(endless.M) << endless.Error;
    // An endless rendering has no length, which is told as -1 and not as 0 or a large number.
    EXPECT_EQ(quarnel_total_frames(endless.M), -1);
    Floats block(2 * 100000);
    // Twenty full blocks are 2000000 frames, nearly 42 seconds at 48000 frames per second; a short
    // block on the way would mean that the rendering had ended.
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(quarnel_render(endless.M, block.data(), 100000), 100000u);
}

// The cap is the same playing time at every rate, and the rendering says
// when it ended there rather than where the song came back.
TEST(LibApi, TheCapIsOneTimeAtEveryRateAndIsTold)
{
    // Every row is held for 31 ticks of tempo 32, sixteen times over: the
    // song would take forty minutes to come back.
    ModWriterSong never = PlainSong(1);
    // A cell is sample, period, effect and parameter. F with a parameter below 0x20 sets the speed
    // and from 0x20 on the tempo, so 0x1F is 31 ticks a row and the next line's 0x20 is tempo 32.
    never.Cell(0, 0, 1) = {0, 0, 0xF, 0x1F};
    never.Cell(0, 0, 2) = {0, 0, 0xF, 0x20};
    // EEF repeats a row 15 times. One pass is 64 rows * 16 * 31 ticks = 31744 ticks of 2.5 / 32
    // seconds, or 2480 seconds. Channel 0 carries the delay on row 0 too, which is why speed and
    // tempo sit in channels 1 and 2.
    for (int r = 0; r < ROWS; r++)
        never.Cell(0, r, 0) = {0, 0, 0xE, 0xEF};
    for (int rate : {8000, 44100, 48000, 192000}) {
        SCOPED_TRACE(rate);
        quarnel_settings s = Defaults();
        s.rate = rate;
        // Two loops are asked for, so a rendering that went on after the first cap would be longer
        // than the one cap expected below.
        s.loops = 2;
        Module capped(never, &s);
        ASSERT_TRUE(capped.M) << capped.Error;
        // The product is formed in 64 bits and divided last. At 8000 the cap is a sixth of the
        // constant's frames and at 192000 four times as many, the same playing time.
        const std::int64_t cap = QUARNEL_MAX_PLAYTHROUGH_FRAMES * std::int64_t{rate} / 48000;
        EXPECT_EQ(quarnel_total_frames(capped.M), cap) << "the first capped playthrough ends the rendering";
        EXPECT_EQ(quarnel_playthrough_frames(capped.M), cap);
        EXPECT_EQ(quarnel_total_capped(capped.M), 1);
        // The same settings with a song that does come back: the flag must tell the two kinds of
        // ending apart.
        Module ends(PlainSong(1), &s);
        ASSERT_TRUE(ends.M) << ends.Error;
        EXPECT_EQ(quarnel_total_capped(ends.M), 0);
    }
}

// Opens one tune in several states, sound, too long when unpacked, with a strange tag and cut
// short, and checks that each raises its own note and no other.
TEST(LibApi, NotesTellAnUnknownTagAndAModuleCutWhileUnpacked)
{
    ModWriterSong song = BusyTune();
    Module plain(song);
    ASSERT_TRUE(plain.M) << plain.Error;
    EXPECT_EQ(quarnel_notes(plain.M), 0);
    Bytes large = WriteMod(song);
    // Zeros added after the samples bring the file 1000 bytes over the limit. Packed, they shrink
    // to almost nothing, so the excess appears when the module is unpacked.
    large.resize(QUARNEL_MAX_MODULE_BYTES + 1000, 0);
    Module cut(GzipBytes(large));
    ASSERT_TRUE(cut.M) << cut.Error;
    EXPECT_EQ(quarnel_notes(cut.M), QUARNEL_NOTE_UNPACKED_CUT);
    // The same tune packed without the padding has no note, so it is the cut that raises it and
    // not the packing.
    Module full(GzipBytes(WriteMod(song)));
    ASSERT_TRUE(full.M) << full.Error;
    EXPECT_EQ(quarnel_notes(full.M), 0);
    song.Tag = "WOW!";
    // An unknown tag does not stop the open: the module plays, keeps its tag for display and
    // carries a note.
    Module odd(song);
    ASSERT_TRUE(odd.M) << odd.Error;
    EXPECT_EQ(quarnel_notes(odd.M), QUARNEL_NOTE_UNKNOWN_TAG);
    EXPECT_STREQ(quarnel_format_tag(odd.M), "WOW!");
    EXPECT_EQ(quarnel_missing_sample_bytes(odd.M), 0);
    // Written from a new BusyTune, because song now has the strange tag and would raise a second
    // note.
    Bytes whole = WriteMod(BusyTune());
    // Sample data comes last in a module, so taking 77 bytes off the end shortens a sample and
    // leaves header and patterns whole.
    Module shortened(Bytes(whole.begin(), whole.end() - 77));
    ASSERT_TRUE(shortened.M) << shortened.Error;
    EXPECT_EQ(quarnel_notes(shortened.M), QUARNEL_NOTE_SAMPLES_MISSING);
    EXPECT_EQ(quarnel_missing_sample_bytes(shortened.M), 77);
    EXPECT_STREQ(quarnel_timing(shortened.M), "cia");
    Module vblank(VBlankSong());
    EXPECT_STREQ(quarnel_timing(vblank.M), "vblank");
}

namespace {

// Resident bytes of this process, from the kernel.
long ResidentBytes()
{
    // The first two numbers in statm are the total and the resident size, both in pages; the total
    // is read just to reach the second.
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f || std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    if (f)
        std::fclose(f);
    // Turns pages into bytes. A failed read gives a negative result here, not -1, since the -1 is
    // multiplied too.
    return resident * sysconf(_SC_PAGESIZE);
}

// What holding count modules open at once from file adds to the resident
// memory of a fresh process.
long ResidentGrowth(const Bytes& file, int count)
{
    // The child measures itself and sends one long back through this pipe. A process of its own
    // starts without the memory that earlier measurements left behind in the allocator.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        // glibc raises its mmap threshold once a large block is freed (an
        // unpacker's work space), after which a chip comes from the heap's
        // touched pages instead of fresh ones: held fixed, every file is
        // measured under the same allocator.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        // Taken after the allocator is set, so that the growth covers the modules and the small
        // vector of their handles.
        const long before = ResidentBytes();
        std::vector<quarnel_module*> open;
        for (int i = 0; i < count; i++)
            open.push_back(quarnel_open(file.data(), file.size(), nullptr, nullptr, 0));
        // Read while every module is still open; closing them first would measure what stays
        // behind instead of what they hold.
        long grown = ResidentBytes() - before;
        // One failed open turns the result into -1, and it stays -1 for the rest of the loop.
        for (quarnel_module* m : open)
            grown = m ? grown : -1;
        if (write(fds[1], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown))
            _exit(1);
        // Leaves at once with _exit: a normal exit would run the test program's own cleanup and
        // flush its inherited output a second time. The open modules go with the process.
        _exit(0);
    }
    // The parent must close its own write end before reading. While it is open, a child that died
    // without writing would leave the read below waiting for ever.
    close(fds[1]);
    long grown = -1;
    // End of file, a short read or a failed fork all come out as -1.
    if (read(fds[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown))
        grown = -1;
    close(fds[0]);
    // Collects the child, so that repeated measurements leave no finished processes behind.
    waitpid(child, nullptr, 0);
    return grown;
}

}  // namespace

// A packed module costs about what its plain file does: only the pages the
// module fills are touched, and nothing more than it is unpacked.
TEST(LibApi, PackedModulesTakeTheMemoryOfPlainOnes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory resident, so the figures are theirs";
#endif
    // Many modules at once make the growth large against the noise of single pages: with 100000
    // bytes of samples in each, 200 modules hold more than 20 MB.
    constexpr int MODULES = 200;
    ModWriterSong song = BusyTune();
    song.Sample(2).Data = SineSample(60000);
    song.Sample(3).Data = RampSample(40000);
    const Bytes plain = WriteMod(song);
    const long unpacked = ResidentGrowth(plain, MODULES);
    // Each open module must have at least its file's bytes in memory, so a smaller figure means
    // the measurement failed. This also rejects the -1 of ResidentGrowth.
    ASSERT_GT(unpacked, MODULES * static_cast<long>(plain.size()));
    for (const auto& [name, packed] : {std::make_pair("gzip", GzipBytes(plain)), std::make_pair("xz", XzBytes(plain)),
                                       std::make_pair("bzip2", Bzip2Bytes(plain)),
                                       std::make_pair("PowerPacker", CrunchPowerPacker(plain))}) {
        const long grown = ResidentGrowth(packed, MODULES);
        // A tenth is allowed on top of the plain figure. If an unpacker's work space or untouched
        // pages of the image stayed with each module, the growth would pass that.
        EXPECT_LE(grown, unpacked + unpacked / 10) << name << ": " << grown << " bytes against " << unpacked;
    }
}

TEST(LibApi, TellsWhatTheModuleHolds)
{
    ModWriterSong song = BusyTune();
    // The bytes sit on the edges of the ranges: 0x01, 0x7F and 0x9F are control characters and
    // come back as question marks, while 0xE9 and 0xFF are Latin-1 letters and come back as two
    // bytes of UTF-8 each.
    song.Title = std::string("Tune\x01\x7f\x9f\xe9\xff", 9);
    song.Tag = "M!K!";
    // 0xA0 is the first Latin-1 character after the control range, so it is converted to UTF-8 and
    // not replaced.
    song.Sample(2).Name = "bass \xa0";
    song.Sample(2).Finetune = -3;
    // Above 64, the loudest volume the format knows. The library must report the stored byte as it
    // is.
    song.Sample(2).Volume = 70;
    // A slot past the song's length of 2. It is not played, but the pattern count below must see
    // it.
    song.Orders[5] = 9;
    Module m(song);
    ASSERT_TRUE(m.M) << m.Error;

    EXPECT_STREQ(quarnel_title(m.M), "Tune???\xc3\xa9\xc3\xbf");
    EXPECT_STREQ(quarnel_format_name(m.M), "ProTracker");
    EXPECT_STREQ(quarnel_format_tag(m.M), "M!K!");
    EXPECT_EQ(quarnel_channel_count(m.M), 4);
    EXPECT_EQ(quarnel_sample_count(m.M), 31);
    EXPECT_STREQ(quarnel_sample_name(m.M, 2), "bass \xc2\xa0");
    EXPECT_EQ(quarnel_sample_length(m.M, 1), 600);
    EXPECT_EQ(quarnel_sample_loop_start(m.M, 1), 200);
    // Start and length are in bytes: 200 + 400 reaches the sample's end at 600.
    EXPECT_EQ(quarnel_sample_loop_length(m.M, 1), 400);
    EXPECT_EQ(quarnel_sample_length(m.M, 2), 3000);
    EXPECT_EQ(quarnel_sample_volume(m.M, 2), 70);
    EXPECT_EQ(quarnel_sample_finetune(m.M, 2), -3);
    // An empty slot has length 0, which must stay distinct from the -1 of a number that does not
    // exist.
    EXPECT_EQ(quarnel_sample_length(m.M, 3), 0);
    // Sample numbers run from 1 to 31, so 0 is refused like 32. A bad number gives an empty name,
    // not a null pointer, and -1 for the figures.
    for (int bad : {0, 32, -1}) {
        EXPECT_STREQ(quarnel_sample_name(m.M, bad), "");
        EXPECT_EQ(quarnel_sample_length(m.M, bad), -1);
        EXPECT_EQ(quarnel_sample_volume(m.M, bad), -1);
    }
    EXPECT_EQ(quarnel_song_length(m.M), 2);
    EXPECT_EQ(quarnel_order(m.M, 1), 1);
    // Readable although the song ends at position 2: all 128 slots of the order list can be asked
    // for, and 128 is the first that gives -1.
    EXPECT_EQ(quarnel_order(m.M, 5), 9);
    EXPECT_EQ(quarnel_order(m.M, 128), -1);
    // One more than the highest order in the list. That is the 9 in slot 5, so the count is 10
    // although the song plays patterns 0 and 1.
    EXPECT_EQ(quarnel_pattern_count(m.M), 10);
    EXPECT_EQ(quarnel_subsong_count(m.M), 1);
    EXPECT_FALSE(std::string(quarnel_version()).empty());
}

TEST(LibApi, AFifteenSampleModuleHasFifteenSamples)
{
    ModWriterSong song = BusyTune();
    // The older layout has no tag at all and 15 sample slots in place of 31, so both are changed
    // together.
    song.Tag = "";
    song.SampleSlots = 15;
    song.Sample(15).Name = "last";
    // The last slot gets a name and data, to catch a count that stops one early.
    song.Sample(15).Data = RampSample(8);
    Module m(song);
    ASSERT_TRUE(m.M) << m.Error;
    EXPECT_STREQ(quarnel_format_name(m.M), "Soundtracker");
    EXPECT_EQ(quarnel_sample_count(m.M), 15);
    EXPECT_STREQ(quarnel_sample_name(m.M, 15), "last");
    EXPECT_EQ(quarnel_sample_length(m.M, 15), 8);
    // The slots the player adds for the later layout are not the module's.
    for (int added : {16, 31}) {
        EXPECT_STREQ(quarnel_sample_name(m.M, added), "");
        EXPECT_EQ(quarnel_sample_length(m.M, added), -1);
        EXPECT_EQ(quarnel_sample_volume(m.M, added), -1);
    }
}

// One module and what the search must find in it. Song is a function, so that each case builds its
// module when its turn comes.
struct SubsongCase {
    const char* Name;
    std::function<ModWriterSong()> Song;
    // The order position each subsong starts at. The size of this list is also the number of
    // subsongs expected.
    std::vector<int> Starts;
    std::vector<std::int64_t> Rows;   // rows of one playthrough of each subsong
};

TEST(LibApi, FindsAndPlaysSubsongs)
{
    // In Songs a pair is the number of positions and the last row played. {2, 63} gives 2 * 64 =
    // 128 rows, {2, 15} gives 64 + 16 = 80 and {1, 0} a single row.
    const SubsongCase cases[] = {
        {"One", [] { return Songs({{2, 63}}); }, {0}, {128}},
        {"Two", [] { return Songs({{2, 63}, {1, 31}}); }, {0, 2}, {128, 32}},
        {"Three", [] { return Songs({{1, 63}, {2, 15}, {1, 0}}); }, {0, 1, 3}, {64, 80, 1}},
        // Position 1 is skipped by a jump from position 0 and starts a song
        // of its own, which ends where it runs into the first one's positions.
        {"SkippedPosition",
         [] {
             // B is a jump to a position: the first song goes 0, 2, 0 and plays 128 rows. Position
             // 1 is left over, plays its 64 rows and then runs into position 2.
             ModWriterSong s = PlainSong(3);
             s.Cell(0, 63, 0) = {0, 0, 0xB, 2};
             s.Cell(2, 63, 0) = {0, 0, 0xB, 0};
             return s;
         },
         {0, 1},
         {128, 64}},
        // Jingles inside the main song's order list end where they reach
        // a row an earlier song played: by a jump, by the wrap at the song's
        // end, by a break into the middle of a pattern, or into a song other
        // than the first.
        {"JingleJumpsIntoTheMainSong",
         [] {
             // The main song is positions 0 and 1, 128 rows. Position 2 plays 64 rows and jumps to
             // 1:00, which has been played, so its playthrough ends there.
             ModWriterSong s = PlainSong(3);
             s.Cell(1, 63, 0) = {0, 0, 0xB, 0};
             s.Cell(2, 63, 0) = {0, 0, 0xB, 1};
             return s;
         },
         {0, 2},
         {128, 64}},
        {"JingleWrapsIntoTheMainSong",
         [] {
             // Position 2 has no jump: it runs off the end of the order list and wraps to position
             // 0, which the main song has played.
             ModWriterSong s = PlainSong(3);
             s.Cell(1, 63, 0) = {0, 0, 0xB, 0};
             return s;
         },
         {0, 2},
         {128, 64}},
        {"JingleBreaksIntoTheMiddleOfTheMainSong",
         [] {
             ModWriterSong s = PlainSong(3);
             s.Cell(1, 63, 0) = {0, 0, 0xB, 0};
             s.Cell(2, 15, 0) = {0, 0, 0xB, 1};
             // D gives the row to break to in decimal digits, so 0x32 is row 32. With the jump
             // beside it the jingle goes from 2:15 to 1:32 after 16 rows, into a position's middle
             // and not its start.
             s.Cell(2, 15, 1) = {0, 0, 0xD, 0x32};
             return s;
         },
         {0, 2},
         {128, 16}},
        {"LaterSongRunsIntoTheOneBeforeIt",
         [] {
             // Position 0 repeats by itself, 1 and 2 make a second song of 128 rows, and position
             // 3 jumps after 32 rows into 2. The search has to remember the rows of every earlier
             // song, not those of the first alone.
             ModWriterSong s = PlainSong(4);
             s.Cell(0, 63, 0) = {0, 0, 0xB, 0};
             s.Cell(2, 63, 0) = {0, 0, 0xB, 1};
             s.Cell(3, 31, 0) = {0, 0, 0xB, 2};
             return s;
         },
         {0, 1, 3},
         {64, 128, 32}},
        {"PositionsPastTheSongLengthStartNothing",
         [] {
             ModWriterSong s = Songs({{1, 63}, {1, 63}});
             // Leaves the second song's position in the order list but outside the song, where the
             // search must not look.
             s.SongLength = 1;
             return s;
         },
         {0},
         {64}},
    };
    for (const SubsongCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes file = WriteMod(c.Song());
        Module first(file);
        ASSERT_TRUE(first.M) << first.Error;
        const int songs = quarnel_subsong_count(first.M);
        // An assertion that stops the test, because Starts and Rows are indexed by the subsong
        // number below.
        ASSERT_EQ(songs, static_cast<int>(c.Starts.size()));
        // Subsongs count from 0, so the count itself is the first number that has no start.
        EXPECT_EQ(quarnel_subsong_start(first.M, songs), -1);
        Floats previous;
        for (int k = 0; k < songs; k++) {
            EXPECT_EQ(quarnel_subsong_start(first.M, k), c.Starts[k]) << "subsong " << k;
            quarnel_settings s = Defaults();
            s.subsong = k;
            Module m(file, &s);
            ASSERT_TRUE(m.M) << m.Error;
            EXPECT_EQ(quarnel_subsong(m.M), k);
            // Read before any rendering: the module already stands on its subsong's first
            // position.
            EXPECT_EQ(quarnel_get_position(m.M), c.Starts[k]);
            // These songs set no speed or tempo, so rows turn into frames by ROW: 128 rows are 128
            // * 5760 = 737280 frames.
            EXPECT_EQ(quarnel_playthrough_frames(m.M), c.Rows[k] * ROW) << "subsong " << k;
            const Floats got = RenderAll(m.M);
            EXPECT_EQ(got.size(), static_cast<std::size_t>(2 * c.Rows[k] * ROW));
            if (k > 0 && c.Rows[k] == c.Rows[k - 1]) {
                EXPECT_NE(got, previous) << "subsong " << k << " sounds like the one before";
            }
            previous = got;
        }
        quarnel_settings s = Defaults();
        // One past the last. The refusal names the number asked for and the range that exists.
        s.subsong = songs;
        const Module none(file, &s);
        EXPECT_FALSE(none.M);
        EXPECT_EQ(none.Error, "subsong " + std::to_string(songs) + " does not exist; the module has " +
                                  std::to_string(songs) + " (0 to " + std::to_string(songs - 1) + ")");
    }
}

// Game modules from Debian whose jingles sit inside the main song's order
// list: each subsong lasts what the peers measure (openmpt123 gives the same
// to the millisecond), where the songs used to run on into the main song.
TEST(LibApi, RealGameModulesEndTheirJinglesWhereThePeersDo)
{
    // Frames are at 48000 per second: 307200 is 6.4 seconds and 4055040 is 84.48.
    const struct {
        const char* Path;
        std::vector<int> Starts;
        std::vector<std::int64_t> Frames;
    } modules[] = {
        {"usr/share/games/tecnoballz/musics/area1-game.mod", {0, 11, 23, 24}, {4055040, 4216320, 430080, 3379200}},
        {"usr/share/games/tecnoballz/musics/gardien-go.mod", {0, 13}, {3993600, 307200}},
    };
    for (const auto& m : modules) {
        SCOPED_TRACE(m.Path);
        const std::string path = RealModule("tecnoballz-data", m.Path);
        if (path.empty())
            GTEST_SKIP() << "Debian's archive cannot be reached: no real module to measure";
        const std::string bytes = ReadFile(path);
        Module first(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(first.M) << first.Error;
        // Stops here when the count is wrong, since Starts and Frames are indexed with the
        // library's own count.
        ASSERT_EQ(quarnel_subsong_count(first.M), static_cast<int>(m.Starts.size()));
        for (int k = 0; k < quarnel_subsong_count(first.M); k++) {
            EXPECT_EQ(quarnel_subsong_start(first.M, k), m.Starts[k]);
            // Exact equality of doubles is meant: the library has to give the quotient of the same
            // frame count and rate.
            EXPECT_EQ(quarnel_subsong_seconds(first.M, k), static_cast<double>(m.Frames[k]) / OUTRATE);
            quarnel_settings s = Defaults();
            s.subsong = k;
            Module song(Bytes(bytes.begin(), bytes.end()), &s);
            EXPECT_EQ(quarnel_playthrough_frames(song.M), m.Frames[k]) << "subsong " << k;
        }
    }
}

// Every position a song of its own that never comes back: the fastest
// tempo, 31 ticks a row, every row delayed 15 times and the pattern looped
// 16 times keep each song on its position past the cap.
ModWriterSong ManyEndlessSongs()
{
    // Every slot of the order list points at pattern 0, so one pattern's effects serve all the
    // positions.
    ModWriterSong song = PlainSong(ORDERSLOTS);
    for (int p = 0; p < ORDERSLOTS; p++)
        song.Orders[p] = 0;
    song.Cell(0, 0, 0) = {0, 0, 0xF, 31};
    song.Cell(0, 0, 1) = {0, 0, 0xF, 255};
    // E60 marks row 0 as the start of the pattern loop, and E6F on row 63 goes back to it 15
    // times.
    song.Cell(0, 0, 3) = {0, 0, 0xE, 0x60};
    for (int row = 0; row < ROWS; row++)
        song.Cell(0, row, 2) = {0, 0, 0xE, 0xEF};
    song.Cell(0, 63, 3) = {0, 0, 0xE, 0x6F};
    // One position lasts 64 rows * 16 repeats * 16 passes * 31 ticks = 507904 ticks. At tempo 255
    // that is about 4979 seconds, far past the cap of 999.424, so no song reaches the position
    // after its own.
    return song;
}

// Works out from the player how many songs the budget pays for, then checks that the library finds
// exactly that many, at the lowest rate and at the usual one.
TEST(LibApi, TheSearchForSongsStopsAtItsTickBudget)
{
    const Bytes file = WriteMod(ManyEndlessSongs());
    for (int rate : {MINOUTRATE, OUTRATE}) {
        SCOPED_TRACE(rate);
        SoundOptions sound;
        sound.Rate = rate;
        // Each song plays the same ticks to the cap, the last one found only
        // as far as the budget reaches.
        PlayerRig rig(file, sound);
        SongEndWatch watch;
        const std::int64_t cap = PLAYTHROUGHCAP * rate / OUTRATE;
        // PlayThrough lowers this by the ticks it plays. What is missing afterwards is the cost of
        // one song up to the cap.
        std::int64_t ticks = SUBSONGSCANTICKS;
        const SongLength one = PlayThrough(*rig.Player, watch, 1, cap, &ticks);
        ASSERT_FALSE(one.Ended);
        const std::int64_t perSong = SUBSONGSCANTICKS - ticks;
        // Division rounded up, because the song during which the budget runs out is still counted.
        // With a budget of 10 and 3 ticks a song it would be 12 / 3 = 4.
        const int expected = static_cast<int>((SUBSONGSCANTICKS + perSong - 1) / perSong);
        // Otherwise the end of the order list and not the budget would stop the search, and the
        // test would prove nothing.
        ASSERT_LT(expected, ORDERSLOTS) << "the module must ask for more than the budget";

        quarnel_settings s = Defaults();
        s.rate = rate;
        s.subsong = expected - 1;
        Module last(file, &s);
        ASSERT_TRUE(last.M) << last.Error;
        EXPECT_EQ(quarnel_subsong_count(last.M), expected);
        EXPECT_EQ(quarnel_subsong_start(last.M, expected - 1), expected - 1);
        // Holds for the last song as well: the budget limits the search, not the length that the
        // opened subsong plays.
        EXPECT_EQ(quarnel_playthrough_frames(last.M), cap) << "the songs found play to the cap, 999.424 s";
        s.subsong = expected;
        EXPECT_FALSE(Module(file, &s).M);
    }
}

// Walks through a song in steps that end just before and just after a tick begins, and checks that
// the reported place is that of the last frame rendered.
TEST(LibApi, PositionSpeedAndTempoFollowTheTicksRendered)
{
    ModWriterSong song = PlainSong(2);
    // Speed 3 and tempo 150 make a tick of 48000 * 2.5 / 150 = 800 frames and a row of 2400.
    song.Cell(0, 0, 0) = {0, 0, 0xF, 3};
    song.Cell(0, 0, 1) = {0, 0, 0xF, 150};
    song.Cell(1, 5, 2) = {0, 0, 0xF, 7};
    Module m(song);
    ASSERT_TRUE(m.M) << m.Error;
    // Before the first frame row 0 has not been played, so the defaults are reported and not the
    // song's own values.
    EXPECT_EQ(quarnel_get_speed(m.M), 6);
    EXPECT_EQ(quarnel_get_tempo(m.M), 125);
    // Room for 80 rows of 2400 frames; the largest step below is 164800 frames.
    Floats block(2 * 80 * 3 * 800);
    const auto step = [&](std::size_t frames) { ASSERT_EQ(quarnel_render(m.M, block.data(), frames), frames); };
    // A single frame is enough to run the first tick, which applies the speed and tempo of row 0.
    step(1);
    EXPECT_EQ(quarnel_get_position(m.M), 0);
    EXPECT_EQ(quarnel_get_row(m.M), 0);
    EXPECT_EQ(quarnel_get_tick(m.M), 0);
    EXPECT_EQ(quarnel_get_speed(m.M), 3);
    EXPECT_EQ(quarnel_get_tempo(m.M), 150);
    step(799);   // the rest of the first tick of 800 frames
    EXPECT_EQ(quarnel_get_tick(m.M), 0);
    // Frame 801 is the first of the second tick. After exactly 800 frames the place was still tick
    // 0.
    step(1);
    EXPECT_EQ(quarnel_get_tick(m.M), 1);
    // Adds up to 69 * 2400 + 1 frames in all: 64 rows of position 0, 5 rows of position 1 and the
    // first frame of row 5.
    step(64 * 3 * 800 - 801 + 5 * 3 * 800 + 1);
    EXPECT_EQ(quarnel_get_position(m.M), 1);
    EXPECT_EQ(quarnel_get_pattern(m.M), 1);
    EXPECT_EQ(quarnel_get_row(m.M), 5);
    EXPECT_EQ(quarnel_get_tick(m.M), 0);
    // The speed command on row 5 acts with the row's first tick, so it is visible after one frame.
    EXPECT_EQ(quarnel_get_speed(m.M), 7);
}

TEST(LibApi, SeekStartsARowAndCountsThePlaythroughFromThere)
{
    const Bytes file = WriteMod(Songs({{3, 63}}));
    Module m(file);
    ASSERT_TRUE(m.M) << m.Error;
    EXPECT_EQ(quarnel_total_frames(m.M), 3 * 64 * ROW);
    Floats block(2 * 1000);
    // Moves the song off its start, so that the totals after the seek show whether these 1000
    // frames are wrongly counted.
    quarnel_render(m.M, block.data(), 1000);
    ASSERT_EQ(quarnel_seek(m.M, 2, 10), 0);
    EXPECT_EQ(quarnel_get_position(m.M), 2);
    EXPECT_EQ(quarnel_get_row(m.M), 10);
    // From 2:10 the song jumps back to 0 and comes back to 2:10.
    EXPECT_EQ(quarnel_total_frames(m.M), 3 * 64 * ROW);
    EXPECT_EQ(RenderAll(m.M).size(), static_cast<std::size_t>(2 * 3 * 64 * ROW));

    // One step outside each range: position 3 in a song of 3, row 64, the negatives, and 128 past
    // the order list itself.
    for (const auto& bad : std::vector<std::pair<int, int>>{{3, 0}, {-1, 0}, {0, 64}, {0, -1}, {128, 0}})
        EXPECT_EQ(quarnel_seek(m.M, bad.first, bad.second), -1) << bad.first << ":" << bad.second;
    // A refused seek leaves the module where the good one put it.
    EXPECT_EQ(quarnel_get_position(m.M), 2);
}

// Loops changed while playing: endless goes on past the song's end with the
// floats of a rendering that loops, and back to one playthrough it ends where
// the song next comes back to the row it stands on.
TEST(LibApi, LoopsChangedWhilePlayingGoOnFromWhereTheyStand)
{
    const Bytes file = WriteMod(Songs({{3, 63}}));
    quarnel_settings twice = Defaults();
    twice.loops = 2;
    // The reference: a module opened with two loops, rendered without interruption.
    Module looped(file, &twice);
    const Floats two = RenderAll(looped.M);
    Module m(file);
    ASSERT_TRUE(m.M) << m.Error;
    // Stops in the middle of the first playthrough, so that the number of loops changes in mid
    // song.
    Floats got(2 * 1000);
    ASSERT_EQ(quarnel_render(m.M, got.data(), 1000), 1000u);
    ASSERT_EQ(quarnel_set_loops(m.M, 0), 0);
    EXPECT_EQ(quarnel_total_frames(m.M), -1);
    // The rest of two playthroughs. With one loop still in force the request would come back
    // short.
    Floats more(two.size() - got.size());
    ASSERT_EQ(quarnel_render(m.M, more.data(), more.size() / 2), more.size() / 2) << "on past one playthrough";
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_TRUE(got == two) << "the floats of two playthroughs";
    ASSERT_EQ(quarnel_set_loops(m.M, 1), 0);
    // Exactly two playthroughs have been rendered, so the song stands at its start and comes back
    // there after 3 * 64 rows.
    EXPECT_EQ(quarnel_total_frames(m.M), 3 * 64 * ROW) << "until the song next comes back to where it stands";
    EXPECT_EQ(quarnel_set_loops(m.M, -1), -1);
    EXPECT_EQ(quarnel_set_loops(m.M, 101), -1);
    EXPECT_EQ(quarnel_total_frames(m.M), 3 * 64 * ROW) << "a refused value changes nothing";
}

TEST(LibApi, TheLedFilterIsActiveWhereTheModuleAndTheSettingsSay)
{
    // E00 on row 1, E01 on row 3: under auto the filter sounds on rows 1 and 2.
    ModWriterSong song = PlainSong(1);
    // E00 switches the LED filter on and E01 off, the reverse of what the digits suggest.
    song.Cell(0, 1, 0) = {0, 0, 0xE, 0x00};
    song.Cell(0, 3, 0) = {0, 0, 0xE, 0x01};
    const int rows = 5;
    // Lit holds the expected state after each of the first five rows. The default setting follows
    // the module with the A500 filter and keeps the LED filter off with none; on and off override
    // the module.
    const struct {
        int Filter, Led;
        bool Lit[rows];
    } cases[] = {
        {QUARNEL_FILTER_A500, QUARNEL_LED_DEFAULT, {false, true, true, false, false}},
        {QUARNEL_FILTER_NONE, QUARNEL_LED_AUTO, {false, true, true, false, false}},
        {QUARNEL_FILTER_NONE, QUARNEL_LED_DEFAULT, {false, false, false, false, false}},
        {QUARNEL_FILTER_A1200, QUARNEL_LED_ON, {true, true, true, true, true}},
        {QUARNEL_FILTER_A500, QUARNEL_LED_OFF, {false, false, false, false, false}},
    };
    for (const auto& k : cases) {
        quarnel_settings settings;
        quarnel_default_settings(&settings);
        settings.filter = k.Filter;
        settings.led = k.Led;
        Module m(song, &settings);
        ASSERT_TRUE(m.M) << m.Error;
        // One row at the default speed and tempo, so each request ends on a row's last frame and
        // the state read after it belongs to that row.
        Floats row(2 * ROW);
        for (int r = 0; r < rows; r++) {
            quarnel_render(m.M, row.data(), ROW);
            EXPECT_EQ(quarnel_led_active(m.M), k.Lit[r] ? 1 : 0) << "filter " << k.Filter << ", LED " << k.Led << ", row " << r;
        }
    }
}

TEST(LibApi, AMutedChannelFallsSilentAndTheOthersPlayOn)
{
    // Only channel 0 sounds.
    ModWriterSong song = SongWithSample();
    // The loop keeps the note sounding to the end of the song, so there is sound to silence
    // throughout.
    song.Sample(1).LoopLength = 32;
    song.Cell(0, 0, 0) = {1, 428, 0, 0};
    const Bytes file = WriteMod(song);
    Module plain(file), others(file), muted(file);
    ASSERT_TRUE(plain.M && others.M && muted.M);
    // Mutes the three channels that play nothing, which must not change a single float.
    for (int c = 1; c < 4; c++)
        EXPECT_EQ(quarnel_mute(others.M, c, 1), 0);
    EXPECT_EQ(quarnel_mute(muted.M, 0, 1), 0);
    EXPECT_EQ(quarnel_is_muted(muted.M, 0), 1);
    EXPECT_EQ(quarnel_is_muted(muted.M, 1), 0);
    // Channels are 0 to 3. Outside them both calls return -1, which a caller can tell from the 0
    // and 1 of a valid answer.
    EXPECT_EQ(quarnel_mute(muted.M, 4, 1), -1);
    EXPECT_EQ(quarnel_is_muted(muted.M, -1), -1);

    const Floats sound = RenderAll(plain.M);
    EXPECT_EQ(RenderAll(others.M), sound);
    // Makes sure that there was sound to mute; otherwise the comparison with zeros below would
    // pass for a silent song.
    EXPECT_NE(sound, Floats(sound.size(), 0.0f));
    EXPECT_EQ(RenderAll(muted.M), Floats(sound.size(), 0.0f));
}

TEST(LibApi, SettingsAreCheckedAndWrittenOnlyWithinTheirSize)
{
    const Bytes file = WriteMod(BusyTune());
    // Each case spoils one field of otherwise default settings, so the message must come from that
    // field.
    struct Bad {
        std::function<void(quarnel_settings&)> Change;
        const char* Error;
    };
    const Bad cases[] = {
        {[](quarnel_settings& s) { s.loops = -1; }, "loops must be 0 (endless) or 1 to 100"},
        {[](quarnel_settings& s) { s.loops = 101; }, "loops must be 0 (endless) or 1 to 100"},
        {[](quarnel_settings& s) { s.separation = 1.5f; }, "the separation must be a number from -1 to 1"},
        {[](quarnel_settings& s) { s.separation = std::nanf(""); }, "the separation must be a number from -1 to 1"},
        {[](quarnel_settings& s) { s.clock = 3; }, "unknown clock 3"},
        {[](quarnel_settings& s) { s.rate = 7999; }, "the rate must be 8000 to 192000 frames per second"},
        {[](quarnel_settings& s) { s.rate = 192001; }, "the rate must be 8000 to 192000 frames per second"},
        {[](quarnel_settings& s) { s.filter = -1; }, "unknown filter -1"},
        {[](quarnel_settings& s) { s.led = 4; }, "unknown LED setting 4"},
        {[](quarnel_settings& s) { s.gain_db = 24.5f; }, "the gain must be a number of dB from -60 to 24"},
        {[](quarnel_settings& s) { s.subsong = -1; }, "the subsong must not be negative"},
        {[](quarnel_settings& s) { s.threads = 65; }, "threads must be 0 (automatic) or 1 to 64"},
        {[](quarnel_settings& s) { s.engine = 2; }, "unknown engine 2"},
        {[](quarnel_settings& s) { s.size = sizeof s + 8; },
         "the settings' size 64 is not one this library knows: it takes 44 to 56 bytes, as quarnel_default_settings sets it"},
        {[](quarnel_settings& s) { s.size = sizeof s.size; },
         "the settings' size 8 is not one this library knows: it takes 44 to 56 bytes, as quarnel_default_settings sets it"},
    };
    for (const Bad& c : cases) {
        quarnel_settings s = Defaults();
        c.Change(s);
        const Module m(file, &s);
        EXPECT_FALSE(m.M);
        // The whole text is compared, so a changed message or range has to be changed here as
        // well.
        EXPECT_EQ(m.Error, c.Error);
    }

    // The edges of every range are allowed.
    quarnel_settings edges = Defaults();
    edges.loops = 100;
    edges.separation = -1.0f;
    edges.clock = QUARNEL_CLOCK_NTSC;
    edges.rate = 192000;
    edges.filter = QUARNEL_FILTER_A1200;
    edges.led = QUARNEL_LED_OFF;
    edges.gain_db = -60.0f;
    edges.threads = 64;
    const Module fine(file, &edges);
    EXPECT_TRUE(fine.M) << fine.Error;

    // The library writes defaults only into the bytes the caller says it has.
    quarnel_settings partial;
    // A pattern that no default has in these fields, so each byte the library writes can be told
    // from one it left.
    std::memset(&partial, 0xA5, sizeof partial);
    // Claims a struct that ends just before rate: the fields in front of it get their defaults and
    // rate must keep the pattern.
    quarnel_init_settings(&partial, offsetof(quarnel_settings, rate));
    EXPECT_EQ(partial.size, offsetof(quarnel_settings, rate));
    EXPECT_EQ(partial.loops, 1);
    EXPECT_EQ(partial.separation, 0.5f);
    EXPECT_EQ(partial.clock, QUARNEL_CLOCK_PAL);
    // An int made of the same bytes gives the value to compare with, whatever number the pattern
    // stands for.
    int untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    EXPECT_EQ(partial.rate, untouched) << "written past the given size";

    // The separation reaches the chip: hard sides differ from the default.
    quarnel_settings hard = Defaults();
    hard.separation = 1.0f;
    Module wide(file, &hard), usual(file);
    EXPECT_NE(RenderAll(wide.M), RenderAll(usual.M));
}

TEST(LibApi, EveryFailedOpenGivesNullAndOneLine)
{
    const Bytes empty;
    char error[256];
    struct Refusal {
        const char* Name;
        // Takes the buffer and its size, so the same refusal can be tried with a long, a short, an
        // empty and a null buffer.
        std::function<quarnel_module*(char*, std::size_t)> Open;
        const char* Error;
    };
    const Refusal cases[] = {
        {"Empty", [&](char* e, std::size_t n) { return quarnel_open(empty.data(), 0, nullptr, e, n); },
         "the file is empty"},
        {"NullData", [](char* e, std::size_t n) { return quarnel_open(nullptr, 0, nullptr, e, n); },
         "the file is empty"},
        {"NullWithASize", [](char* e, std::size_t n) { return quarnel_open(nullptr, 100, nullptr, e, n); },
         "no module data: a null pointer with a size"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.Name);
        // The buffer holds no zero byte, so the string comparison below also proves that the
        // library ended its line itself.
        std::memset(error, 'x', sizeof error);
        EXPECT_EQ(c.Open(error, sizeof error), nullptr);
        EXPECT_STREQ(error, c.Error);
        // A short buffer gets the start of the line; none gets nothing.
        std::memset(error, 'x', sizeof error);
        // Five bytes hold four characters and the closing zero: the first two messages come back
        // as "the ".
        EXPECT_EQ(c.Open(error, 5), nullptr);
        EXPECT_STREQ(error, std::string(c.Error).substr(0, 4).c_str());
        EXPECT_EQ(c.Open(error, 0), nullptr);
        // With size 0 nothing may be written, not even the closing zero, so the first letter from
        // the call before is still there.
        EXPECT_EQ(error[0], c.Error[0]);
        EXPECT_EQ(c.Open(nullptr, 100), nullptr);
    }
    // A null module renders no frames, and its null output is not touched.
    EXPECT_EQ(quarnel_render(nullptr, nullptr, 10), 0u);
    quarnel_close(nullptr);
}

TEST(LibApi, HostileBytesOpenOrFailWithoutHarm)
{
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(16);
    // The sizes lie around the format's limits: a single byte, one byte short of the 1084-byte
    // header, exactly the image, and more than the image holds.
    std::vector<Bytes> files = {Bytes(1, 0), Bytes(1083, 0xFF), Bytes(IMAGESIZE, 0xFF), Bytes(IMAGESIZE + 4096, 0x5A)};
    for (std::size_t size : {17u, 600u, 1084u, 5000u, 70000u}) {
        Bytes b(size);
        for (std::uint8_t& x : b)
            x = static_cast<std::uint8_t>(random());
        files.push_back(b);
    }
    for (const Bytes& file : files) {
        SCOPED_TRACE(file.size());
        Module m(file);
        // Opening and refusing are both accepted; a refusal has to give a reason, and on a single
        // line.
        if (!m.M) {
            EXPECT_FALSE(m.Error.empty());
            EXPECT_EQ(m.Error.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_GE(quarnel_subsong_count(m.M), 1);
        // The default is one loop, so the -1 of an endless rendering must not appear here.
        EXPECT_GE(quarnel_total_frames(m.M), 0);
        EXPECT_LE(quarnel_playthrough_frames(m.M), PLAYTHROUGHCAP);
        // Starts as zeros, so the frames past the end of a short song also pass the check for
        // finite values.
        Floats block(2 * 2000);
        EXPECT_EQ(quarnel_render(m.M, block.data(), 2000), static_cast<std::size_t>(std::min<std::int64_t>(
                                                                 2000, quarnel_total_frames(m.M))));
        for (float f : block)
            ASSERT_TRUE(std::isfinite(f));
        for (int i = 1; i <= quarnel_sample_count(m.M); i++)
            ASSERT_NE(quarnel_sample_name(m.M, i), nullptr);
        // Position 0 and row 63 exist in any module that opened, so this seek must work on random
        // data too.
        EXPECT_EQ(quarnel_seek(m.M, 0, 63), 0);
    }
}

TEST(LibApi, ModulesOnTwoThreadsGiveTheFloatsOfOneAfterTheOther)
{
    ModWriterSong other = BusyTune();
    // Another sample, period and speed on the first row make the second tune differ from its
    // start.
    other.Cell(0, 0, 0) = {2, 320, 0xF, 4};
    const Bytes files[2] = {WriteMod(BusyTune()), WriteMod(other)};
    const auto render = [&](int i, Floats& out) {
        Module m(files[i]);
        ASSERT_TRUE(m.M) << m.Error;
        // Blocks of 1000 and 1333 frames, so the two threads do not call the library in step.
        out = RenderAll(m.M, {1000 + 333 * static_cast<std::size_t>(i)});
    };
    Floats alone[2], together[2];
    render(0, alone[0]);
    render(1, alone[1]);
    std::thread a(render, 0, std::ref(together[0])), b(render, 1, std::ref(together[1]));
    a.join();
    b.join();
    // If the two tunes were equal, floats that went to the wrong module would not be noticed.
    EXPECT_NE(alone[0], alone[1]);
    EXPECT_TRUE(together[0] == alone[0]);
    EXPECT_TRUE(together[1] == alone[1]);
}

// Chips opened at once at several clocks and rates, which share the tables
// each setting makes, render what each renders alone.
TEST(LibApi, ModulesAtSeveralRatesOnThreadsGiveTheFloatsOfOneAfterTheOther)
{
    const Bytes file = WriteMod(BusyTune());
    struct Setting {
        int Clock, Rate;
    };
    // Two pairs are repeated, PAL at 22050 and the model clock at 44100, so two threads ask for
    // the same tables at once. NTSC at 22050 shares its rate but not its clock with others.
    const Setting settings[] = {{QUARNEL_CLOCK_PAL, 22050}, {QUARNEL_CLOCK_MODEL, 44100}, {QUARNEL_CLOCK_NTSC, 96000},
                                {QUARNEL_CLOCK_PAL, 22050}, {QUARNEL_CLOCK_NTSC, 22050},  {QUARNEL_CLOCK_MODEL, 44100}};
    constexpr int COUNT = sizeof settings / sizeof settings[0];
    const auto render = [&](int i, Floats& out) {
        quarnel_settings s = Defaults();
        s.clock = settings[i].Clock;
        s.rate = settings[i].Rate;
        // Keeps each module to the thread that calls it, so that the threads started below are the
        // ones that meet.
        s.threads = 1;
        Module m(file, &s);
        ASSERT_TRUE(m.M) << m.Error;
        out.assign(2 * 20000, 0.0f);
        EXPECT_EQ(quarnel_render(m.M, out.data(), 20000), 20000u);
    };
    Floats alone[COUNT], together[COUNT];
    std::vector<std::thread> threads;
    // The threads run before the renderings alone. In the other order the tables would already be
    // made when the threads start.
    for (int i = 0; i < COUNT; i++)
        threads.emplace_back(render, i, std::ref(together[i]));
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < COUNT; i++) {
        render(i, alone[i]);
        EXPECT_TRUE(together[i] == alone[i]) << settings[i].Clock << " clock at " << settings[i].Rate;
    }
    EXPECT_NE(alone[0], alone[1]);
}

// The steps engine: the exact engine's length and positions, its sound within
// rounding, its own floats on every thread count; a caller whose settings end
// before the field gets the exact engine.
TEST(LibApi, TheStepsEngineKeepsTheExactLengthAndPositions)
{
    const Bytes file = WriteMod(BusyTune());
    // Returns the floats and the places after each request, with the total length as the last
    // entry, so whole runs can be compared at once.
    const auto play = [&file](int engine, int threads, std::size_t size) {
        quarnel_settings s = Defaults();
        s.engine = engine;
        s.threads = threads;
        s.size = size;
        Module m(file, &s);
        EXPECT_TRUE(m.M) << m.Error;
        std::pair<Floats, std::vector<int>> got;
        // Long and odd requests with a tiny one of 7 frames between, which ends a block far from
        // any round number.
        for (std::size_t request : {100000, 250001, 7, 300000}) {
            const std::size_t at = got.first.size();
            got.first.resize(at + 2 * request);
            // The render runs as part of the argument, before the vector shrinks, so it writes
            // into the room made by the line above.
            got.first.resize(at + 2 * quarnel_render(m.M, got.first.data() + at, request));
            for (int v : {quarnel_get_position(m.M), quarnel_get_row(m.M), quarnel_get_tick(m.M)})
                got.second.push_back(v);
        }
        got.second.push_back(static_cast<int>(quarnel_total_frames(m.M)));
        return got;
    };
    const auto exact = play(QUARNEL_ENGINE_EXACT, 1, sizeof(quarnel_settings));
    const auto steps = play(QUARNEL_ENGINE_STEPS, 1, sizeof(quarnel_settings));
    // Stops on unequal lengths, because the loop below indexes both vectors up to the exact
    // engine's size.
    ASSERT_EQ(steps.first.size(), exact.first.size());
    EXPECT_EQ(steps.second, exact.second);
    // The engines round differently, so identical floats would mean that the setting was ignored.
    EXPECT_NE(steps.first, exact.first) << "the steps engine did not run";
    double peak = 0.0;
    for (std::size_t i = 0; i < exact.first.size(); i++)
        peak = std::max(peak, std::fabs(static_cast<double>(steps.first[i]) - exact.first[i]));
    // The largest difference in decibels: -110 is about 3.2 millionths of full scale.
    EXPECT_LT(20.0 * std::log10(peak), -110.0);
    for (int threads : {2, 5})
        EXPECT_TRUE(play(QUARNEL_ENGINE_STEPS, threads, sizeof(quarnel_settings)) == steps) << threads << " threads";
    // The field asks for steps but lies outside the size given, so the library must not read it.
    EXPECT_TRUE(play(QUARNEL_ENGINE_STEPS, 1, offsetof(quarnel_settings, engine)) == exact);
}

// Long requests render on several threads with the floats of one, and the
// position, a mute and a seek between requests act as on one thread.
TEST(LibApi, LongRequestsOnThreadsGiveTheFloatsAndPositionsOfOne)
{
    const Bytes file = WriteMod(BusyTune());
    struct Step {
        std::size_t Frames;
        std::function<void(quarnel_module*)> Then;
    };
    // Then runs after its step's frames, so each change is heard from the next step on: channel 1
    // is muted for 200000 frames, and the seek to 1:17 begins the 400000.
    const std::vector<Step> steps = {
        {250001, [](quarnel_module*) {}},
        {100000, [](quarnel_module* m) { quarnel_mute(m, 1, 1); }},
        {200000, [](quarnel_module* m) { quarnel_mute(m, 1, 0); }},
        {333333, [](quarnel_module* m) { quarnel_seek(m, 1, 17); }},
        {400000, [](quarnel_module* m) { quarnel_set_filter(m, QUARNEL_FILTER_A500); }},
        {96001, [](quarnel_module*) {}},
    };
    std::vector<Floats> outs;
    std::vector<std::vector<int>> places;
    for (int threads : {1, 2, 5}) {
        quarnel_settings s = Defaults();
        // Endless, so the seek and the long requests cannot run into the song's end and every step
        // gets all its frames.
        s.loops = 0;
        s.threads = threads;
        Module m(file, &s);
        ASSERT_TRUE(m.M) << m.Error;
        Floats out;
        std::vector<int> place;
        for (const Step& step : steps) {
            const std::size_t at = out.size();
            out.resize(at + 2 * step.Frames);
            ASSERT_EQ(quarnel_render(m.M, out.data() + at, step.Frames), step.Frames);
            // Read before Then acts, so the entries describe where the rendering stopped and not
            // where a seek went.
            for (int v : {quarnel_get_position(m.M), quarnel_get_row(m.M), quarnel_get_tick(m.M),
                          quarnel_get_speed(m.M), quarnel_get_tempo(m.M), quarnel_get_volume(m.M, 0)})
                place.push_back(v);
            step.Then(m.M);
        }
        outs.push_back(out);
        places.push_back(place);
    }
    // Run 0 is the one with a single thread; the runs with 2 and 5 are held against it.
    for (std::size_t i = 1; i < outs.size(); i++) {
        EXPECT_TRUE(outs[i] == outs[0]) << "run " << i;
        EXPECT_EQ(places[i], places[0]) << "run " << i;
    }
}

// A module keeps its render threads between requests; a child of fork has
// none of them, and its long requests must still render, on threads of its
// own, with the floats of one thread.
TEST(LibApi, AChildOfForkRendersOnThreadsOfItsOwn)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer does not start threads in a child of a process with threads";
#endif
    constexpr std::size_t FRAMES = 200000;
    const Bytes file = WriteMod(BusyTune());
    const auto open = [&](int threads) {
        quarnel_settings s = Defaults();
        s.loops = 0;
        s.threads = threads;
        // Built in place on the heap, so the handle has one owner and no Module is copied on the
        // way out.
        return std::make_unique<Module>(file, &s);
    };
    const auto one = open(1);
    // Two blocks in a row from one thread: first is what the parent renders before the fork, want
    // what comes next.
    Floats first(2 * FRAMES), want(2 * FRAMES);
    quarnel_render(one->M, first.data(), FRAMES);
    quarnel_render(one->M, want.data(), FRAMES);

    const auto m = open(4);
    ASSERT_TRUE(m->M) << m->Error;
    Floats got(2 * FRAMES);
    // This long request comes before the fork, so that the parent has its render threads when the
    // child is made.
    ASSERT_EQ(quarnel_render(m->M, got.data(), FRAMES), FRAMES);
    ASSERT_TRUE(got == first);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);  // a child waiting on its parent's threads ends by the signal
        // The child works on its own copy of the module, which stands after the first block, so it
        // must produce the second.
        const bool same = quarnel_render(m->M, got.data(), FRAMES) == FRAMES && got == want;
        // The exit status is the one thing the parent sees of the result, and _exit keeps the
        // child from going on with the tests.
        _exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by the alarm has not exited normally and fails here, so a hang shows as a
    // failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The parent's threads serve it as before.
    ASSERT_EQ(quarnel_render(m->M, got.data(), FRAMES), FRAMES);
    // The child's rendering did not move the parent's module, so the parent gets the same second
    // block.
    EXPECT_TRUE(got == want);
}
