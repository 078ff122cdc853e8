// What the C API tells hosts and bindings: the kind of a failure, what bytes
// are without opening them, the extensions, the exported defaults, time in
// seconds and seeks to it, and the status in one call.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Floats = std::vector<float>;

// The call fills in the size field too, so a test can change one field of the result and leave the
// rest valid.
quarnel_settings Defaults()
{
    quarnel_settings s;
    quarnel_default_settings(&s);
    return s;
}

// Only the signature at the start is real; the zeros after it give the file some length, enough
// for a refusal by name but not for a playable file.
Bytes Xm()
{
    Bytes b(400, 0);
    const std::string magic = "Extended Module: tune";
    std::copy(magic.begin(), magic.end(), b.begin());
    return b;
}

// The signature of this format sits at byte 44 and not at the start, so the bytes before it stay
// zero.
Bytes S3m()
{
    Bytes b(400, 0);
    std::memcpy(b.data() + 44, "SCRM", 4);
    return b;
}

// A gzip file that ends halfway.
Bytes CutGzip()
{
    // The cut leaves the gzip header whole, so the file is still known as gzip and fails only
    // while it is unpacked.
    Bytes gz = GzipBytes(WriteMod(BusyTune()));
    gz.resize(gz.size() / 2);
    return gz;
}

// size has to be set before the call, which reads it to learn how much it may write. The return
// value is dropped, since the kind field holds the same.
quarnel_identity Identify(const Bytes& file)
{
    quarnel_identity id;
    id.size = sizeof id;
    quarnel_identify(file.data(), file.size(), &id);
    return id;
}

// Everything quarnel_render gives until it ends, in requests of block frames.
Floats RenderAll(quarnel_module* m, std::size_t block = 4096)
{
    // A frame is two floats, left and right. Each round makes room for a full block, then cuts the
    // vector back to what was given. A tune of 10000 frames comes as 4096, 4096 and 1808, leaving
    // 20000 floats. A module set to endless looping must not be passed in, as the loop would not
    // end.
    Floats out;
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + 2 * block);
        const std::size_t got = quarnel_render(m, out.data() + at, block);
        out.resize(at + 2 * got);
        // A short answer marks the end. When the length is an exact multiple of block, one more
        // request gives 0 frames and ends the loop.
        if (got < block)
            return out;
    }
}

}  // namespace

TEST(LibQuery, EveryFailedOpenTellsItsKind)
{
    // Each of these three settings has one bad field and is otherwise the default, so the refusal
    // can only come from that field.
    quarnel_settings badRate = Defaults();
    badRate.rate = 1000;
    quarnel_settings noSuchSong = Defaults();
    noSuchSong.subsong = 3;
    quarnel_settings badSize = Defaults();
    // Smaller than the size field itself, so no version of the structure could fit.
    badSize.size = 3;
    // Each case owns its bytes but only points to its settings, so the structures above must
    // outlive the table. The refusals cover three causes: bytes that are no module, a wrapper that
    // can't be unpacked, and settings that don't fit.
    const struct {
        const char* Name;
        Bytes File;
        const quarnel_settings* Settings;
        int Kind;
    } cases[] = {
        {"Module", WriteMod(BusyTune()), nullptr, QUARNEL_OK},
        {"GzipModule", GzipBytes(WriteMod(BusyTune())), nullptr, QUARNEL_OK},
        {"Empty", {}, nullptr, QUARNEL_ERROR_NOT_A_MODULE},
        {"Xm", Xm(), nullptr, QUARNEL_ERROR_NOT_A_MODULE},
        {"GzipS3m", GzipBytes(S3m()), nullptr, QUARNEL_ERROR_NOT_A_MODULE},
        {"Text", Bytes(3000, 'a'), nullptr, QUARNEL_ERROR_NOT_A_MODULE},
        {"CutGzip", CutGzip(), nullptr, QUARNEL_ERROR_DAMAGED},
        {"CutPowerPacker", [] { Bytes pp = CrunchPowerPacker(WriteMod(BusyTune())); pp.resize(pp.size() / 2); return pp; }(),
         nullptr, QUARNEL_ERROR_DAMAGED},
        {"Rate", WriteMod(BusyTune()), &badRate, QUARNEL_ERROR_SETTINGS},
        {"Subsong", WriteMod(BusyTune()), &noSuchSong, QUARNEL_ERROR_SETTINGS},
        {"SettingsSize", WriteMod(BusyTune()), &badSize, QUARNEL_ERROR_SETTINGS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        char error[256] = "", plainError[256] = "";
        // Starts at a value the cases don't expect, so a call that leaves it unwritten shows up.
        int kind = -1;
        quarnel_module* m = quarnel_open_ex(c.File.data(), c.File.size(), c.Settings, &kind, error, sizeof error);
        EXPECT_EQ(kind, c.Kind);
        EXPECT_EQ(m != nullptr, c.Kind == QUARNEL_OK) << error;
        // m is null in the refused cases, so the test also counts on quarnel_close accepting null.
        quarnel_close(m);
        // The same line as quarnel_open gives, and no kind asked for is fine.
        quarnel_close(quarnel_open(c.File.data(), c.File.size(), c.Settings, plainError, sizeof plainError));
        EXPECT_STREQ(error, plainError);
        // Neither a kind nor a message is asked for here, so the call must cope with a null
        // pointer for each and a message size of 0.
        quarnel_close(quarnel_open_ex(c.File.data(), c.File.size(), c.Settings, nullptr, nullptr, 0));
        if (c.Kind != QUARNEL_OK) {
            // quarnel_identify gets no settings, so a good file opened with bad ones still
            // identifies as a module: the Rate case fails to open with QUARNEL_ERROR_SETTINGS but
            // is QUARNEL_OK here.
            EXPECT_EQ(Identify(c.File).kind, c.Kind == QUARNEL_ERROR_SETTINGS ? QUARNEL_OK : c.Kind);
        }
    }
    int kind = -1;
    // Null bytes with a length of 10 are a mistake in the arguments and not a bad file, so the
    // kind is that of the settings.
    EXPECT_EQ(quarnel_open_ex(nullptr, 10, nullptr, &kind, nullptr, 0), nullptr);
    EXPECT_EQ(kind, QUARNEL_ERROR_SETTINGS);
}

// The wrappers: what they hold is told once unpacked (the table of layouts
// and signatures is checked against opens in format_test).
TEST(LibQuery, IdentifyUnpacksWhatItMustAndTellsTheWrapper)
{
    // Wrapped three ways in the table, plain, gzip and PowerPacker, it must give the same format,
    // channels and samples; only the packing differs.
    const Bytes mod = WriteMod(BusyTune());
    // Where What is filled, Reason is that text set into "not a MOD module (it is ...)". The empty
    // and the short file have a reason but no What, since nothing was recognised in them.
    const struct {
        const char* Name;
        Bytes File;
        int Kind, Packing;
        const char* Format;
        const char* What;
        const char* Reason;
    } cases[] = {
        {"Plain", mod, QUARNEL_OK, QUARNEL_PACKING_NONE, "ProTracker", "", ""},
        {"Gzip", GzipBytes(mod), QUARNEL_OK, QUARNEL_PACKING_GZIP, "ProTracker", "", ""},
        {"PowerPacker", CrunchPowerPacker(mod), QUARNEL_OK, QUARNEL_PACKING_POWERPACKER, "ProTracker", "", ""},
        {"GzipS3m", GzipBytes(S3m()), QUARNEL_ERROR_NOT_A_MODULE, QUARNEL_PACKING_GZIP, "",
         "a gzip file holding an S3M module", "not a MOD module (it is a gzip file holding an S3M module)"},
        {"CutGzip", CutGzip(), QUARNEL_ERROR_DAMAGED, QUARNEL_PACKING_GZIP, "", "a damaged gzip file",
         "not a MOD module (it is a damaged gzip file)"},
        {"Empty", {}, QUARNEL_ERROR_NOT_A_MODULE, QUARNEL_PACKING_NONE, "", "", "the file is empty"},
        {"Short", Bytes(10, 1), QUARNEL_ERROR_NOT_A_MODULE, QUARNEL_PACKING_NONE, "", "", "not a MOD module (it is too short)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        quarnel_identity id;
        // The fill makes a field that the call forgets show up as a wrong value, also on a
        // refusal. It overwrites size as well, so size is set after it.
        std::memset(&id, 'x', sizeof id);
        id.size = sizeof id;
        EXPECT_EQ(quarnel_identify(c.File.data(), c.File.size(), &id), c.Kind);
        EXPECT_EQ(id.kind, c.Kind);
        EXPECT_EQ(id.packing, c.Packing);
        EXPECT_STREQ(id.format, c.Format);
        EXPECT_STREQ(id.what, c.What);
        EXPECT_STREQ(id.reason, c.Reason);
        // A refusal must clear the counts and the tag instead of leaving what was in the structure
        // before.
        EXPECT_EQ(id.channels, c.Kind == QUARNEL_OK ? 4 : 0);
        EXPECT_EQ(id.samples, c.Kind == QUARNEL_OK ? 31 : 0);
        EXPECT_STREQ(id.tag, c.Kind == QUARNEL_OK ? "M.K." : "");
    }
}

// The fuzzers' corpus holds a file of every signature refused and of every
// layout played: identify tells each as an open does.
TEST(LibQuery, IdentifyTellsEverySignatureAndLayoutOfTheCorpusAsAnOpenDoes)
{
    // Read from the source tree, so a seed added there is tested without a change here.
    const std::string dir = std::string(QUARNEL_SOURCE_DIR) + "/tests/fuzz/seeds/recognise_fuzzer";
    const std::set<std::string> names = Listing(dir);
    // Fatal, because with a missing or nearly empty directory the loop would check next to nothing
    // and still pass.
    ASSERT_GT(names.size(), 60u) << dir;
    int refused = 0, played = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string file = ReadFile(dir + "/" + name);
        quarnel_identity id;
        id.size = sizeof id;
        // The same bytes go through both ways in, and neither result is written down here: the two
        // calls are held to each other.
        const int kind = quarnel_identify(file.data(), file.size(), &id);
        int opened = -1;
        char error[256] = "";
        quarnel_module* m = quarnel_open_ex(file.data(), file.size(), nullptr, &opened, error, sizeof error);
        EXPECT_EQ(kind, opened);
        // For a file that opens both texts are empty; for a refused one the reason must be the
        // very line the open gives.
        EXPECT_STREQ(id.reason, error);
        // The seed's name says what is expected. A file without this prefix is still compared with
        // its open, but isn't required to play.
        if (name.rfind("refused-", 0) == 0) {
            refused++;
            // A packer's signature on zeros is damaged, or holds nothing.
            if (id.packing == QUARNEL_PACKING_NONE) {
                // Without a wrapper there is nothing to unpack, so a plain foreign signature can't
                // be reported as damaged.
                EXPECT_EQ(kind, QUARNEL_ERROR_NOT_A_MODULE);
            } else {
                EXPECT_TRUE(kind == QUARNEL_ERROR_NOT_A_MODULE || kind == QUARNEL_ERROR_DAMAGED) << kind;
            }
            // A refused seed carries a known signature, so the caller must be told what the file
            // is and not only that it was refused.
            EXPECT_STRNE(id.what, "");
        }
        // Only a file that opened has a module to ask, and its own answers must agree with what
        // was told without opening it.
        if (m) {
            played++;
            EXPECT_STREQ(id.format, quarnel_format_name(m));
            EXPECT_EQ(id.channels, quarnel_channel_count(m));
            EXPECT_EQ(id.samples, quarnel_sample_count(m));
        }
        quarnel_close(m);
    }
    // The two counts show that both branches really ran, in case the naming of the seeds changes.
    EXPECT_GT(refused, 40);
    EXPECT_GT(played, 20);
}

TEST(LibQuery, IdentifyWritesOnlyWithinTheSizeGiven)
{
    const Bytes mod = WriteMod(BusyTune());
    // The 64 bytes past the structure are there to catch a write beyond its end.
    unsigned char buffer[sizeof(quarnel_identity) + 64];
    // None of these reaches the full structure: nothing at all, the size field alone, and one byte
    // short of the whole.
    for (std::size_t size : {std::size_t{0}, sizeof(size_t), sizeof(quarnel_identity) - 1}) {
        std::memset(buffer, 'x', sizeof buffer);
        std::memcpy(buffer, &size, sizeof size);
        EXPECT_EQ(quarnel_identify(mod.data(), mod.size(), reinterpret_cast<quarnel_identity*>(buffer)),
                  QUARNEL_ERROR_SETTINGS);
        // Starts after the size field, which the test itself filled in. A refused call must leave
        // the rest alone, even the part that would lie within the size given.
        for (std::size_t i = sizeof size; i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], 'x') << "size " << size << ", byte " << i;
    }
    // A caller that knows a later, larger structure keeps its bytes past ours.
    std::memset(buffer, 'x', sizeof buffer);
    const std::size_t larger = sizeof buffer;
    // The caller claims 64 bytes more than the library knows, as a program built with a longer
    // structure would. That must be accepted, with the extra bytes left as they were.
    std::memcpy(buffer, &larger, sizeof larger);
    EXPECT_EQ(quarnel_identify(mod.data(), mod.size(), reinterpret_cast<quarnel_identity*>(buffer)), QUARNEL_OK);
    for (std::size_t i = sizeof(quarnel_identity); i < sizeof buffer; i++)
        ASSERT_EQ(buffer[i], 'x') << "byte " << i;
    EXPECT_EQ(quarnel_identify(mod.data(), mod.size(), nullptr), QUARNEL_ERROR_SETTINGS);
    quarnel_identity id;
    id.size = sizeof id;
    // Null with a length is a wrong argument, while null with length 0 is simply an empty file,
    // the same as the empty vector in the tables above.
    EXPECT_EQ(quarnel_identify(nullptr, 5, &id), QUARNEL_ERROR_SETTINGS);
    EXPECT_EQ(quarnel_identify(nullptr, 0, &id), QUARNEL_ERROR_NOT_A_MODULE);
}

TEST(LibQuery, ExtensionsAreLowerCaseWithoutDotsAndTheirFormatsNamed)
{
    const quarnel_extension* e = quarnel_get_extensions();
    ASSERT_NE(e, nullptr);
    std::vector<std::string> names;
    // The list has no count; an entry with a null extension ends it. The loop leaves e on that
    // entry, so its format can be checked afterwards.
    for (; e->extension; e++) {
        names.push_back(e->extension);
        ASSERT_NE(e->format, nullptr);
        EXPECT_GT(std::strlen(e->format), 3u);
        // The cast matters: islower and isdigit are undefined for a negative char. A leading dot
        // or a capital letter fails here.
        for (const char* c = e->extension; *c; c++)
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(*c)) || std::isdigit(static_cast<unsigned char>(*c)))
                << e->extension;
    }
    EXPECT_EQ(e->format, nullptr);
    ASSERT_FALSE(names.empty());
    // Only the first place is fixed, which suits a caller that takes the first entry as the usual
    // extension; the order of the others is free.
    EXPECT_EQ(names[0], "mod");
    EXPECT_NE(std::find(names.begin(), names.end(), "stk"), names.end());
}

// A binding reaches the defaults through the shared object's symbol.
TEST(LibQuery, TheExportedDefaultsAreTheHeadersDefaults)
{
    // Loaded by its path in the build tree, so no installation is needed. RTLD_LOCAL keeps its
    // symbols out of the global scope, and the function is reached through dlsym alone.
    void* lib = dlopen(BinaryPath("lib/libquarnel.so.0").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Defaults = void (*)(quarnel_settings*);
    const auto exported = reinterpret_cast<Defaults>(dlsym(lib, "quarnel_default_settings"));
    ASSERT_NE(exported, nullptr);
    quarnel_settings inlined, got;
    std::memset(&inlined, 0, sizeof inlined);
    // The two structures start with different bytes, 0 and 0x55, so a byte that neither function
    // writes differs in the comparison below. That holds for padding too: the exported function
    // has to set the whole structure.
    std::memset(&got, 0x55, sizeof got);
    quarnel_default_settings(&inlined);
    // Called through the pointer from the library, while the call above is the one compiled from
    // the header into this test.
    exported(&got);
    EXPECT_EQ(got.size, sizeof got);
    EXPECT_EQ(std::memcmp(&got, &inlined, sizeof got), 0);
    dlclose(lib);
}

// A seek in seconds lands on a frame, after which the rendering goes on
// exactly as one from the start does; the position counts on from there.
TEST(LibQuery, SeekingInSecondsGivesTheFramesOfARenderingFromTheStart)
{
    // The plan: render the whole tune once from the start, then let a second module seek about in
    // it, and compare what it gives with the same stretch of the first.
    const Bytes busy = WriteMod(BusyTune());
    quarnel_settings pal = Defaults();
    pal.clock = QUARNEL_CLOCK_PAL;
    pal.rate = 44100;
    quarnel_settings twice = Defaults();
    // The end then lies after the second time through, so a seek may also land in the repeat.
    twice.loops = 2;
    quarnel_settings threads = Defaults();
    threads.threads = 4;
    // Threads render the rest in one long request.
    const struct {
        const char* Name;
        Bytes File;
        const quarnel_settings* Settings;
        int Muted;  // channel, or -1
    } cases[] = {
        {"Defaults", busy, nullptr, -1}, {"Pal44100", busy, &pal, -1}, {"TwoLoops", busy, &twice, -1},
        {"Threads", busy, &threads, -1}, {"Muted", busy, nullptr, 2},
        {"EightChannels", WriteMod(SoloChannels(8, "8CHN")), nullptr, 5},
    };
    // The seeks of each case that are checked to the end; the others for a stretch.
    const std::vector<double> toTheEnd = {3.0, 1e6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes& file = c.File;
        // Without settings the module renders at the default rate of 48000.
        const int rate = c.Settings ? c.Settings->rate : 48000;
        quarnel_module* whole = quarnel_open(file.data(), file.size(), c.Settings, nullptr, 0);
        ASSERT_TRUE(whole);
        if (c.Muted >= 0)
            quarnel_mute(whole, c.Muted, 1);
        // The channel is muted before the first frame here and in the second module alike,
        // otherwise the two would differ for a reason that has nothing to do with seeking.
        const Floats all = RenderAll(whole);
        const std::int64_t frames = static_cast<std::int64_t>(all.size() / 2);
        // The duration must be the number of frames really rendered, and after the last one the
        // position stands at the same value.
        EXPECT_DOUBLE_EQ(quarnel_duration_seconds(whole), static_cast<double>(frames) / rate);
        EXPECT_DOUBLE_EQ(quarnel_get_position_seconds(whole), static_cast<double>(frames) / rate);
        // One module seeks again and again, from wherever it stands, past the end too.
        quarnel_module* m = quarnel_open(file.data(), file.size(), c.Settings, nullptr, 0);
        ASSERT_TRUE(m);
        if (c.Muted >= 0)
            quarnel_mute(m, c.Muted, 1);
        float block[2 * 1000];
        // Moves the module on first, so that even the seek to 0.0 has to go back.
        quarnel_render(m, block, 1000);
        // The order mixes steps forward and back: 1.2345678 comes after a rendering to the end and
        // 7.9 after a seek past it. 1e-9 is less than half a frame and rounds to frame 0.
        for (double seconds : {0.0, 1e-9, 0.5, 3.0, 1.2345678, 1e6, 7.9}) {
            SCOPED_TRACE(seconds);
            // The nearest frame, but no later than the end: at 48000, 1.2345678 seconds are
            // 59259.25 frames, so frame 59259, and 1e6 seconds give frames itself.
            const std::int64_t frame = std::min<std::int64_t>(std::llround(seconds * rate), frames);
            // The call returns the time of the frame it landed on, not the time asked for, and the
            // position must agree.
            EXPECT_DOUBLE_EQ(quarnel_seek_seconds(m, seconds), static_cast<double>(frame) / rate);
            EXPECT_DOUBLE_EQ(quarnel_get_position_seconds(m), static_cast<double>(frame) / rate);
            if (std::find(toTheEnd.begin(), toTheEnd.end(), seconds) != toTheEnd.end()) {
                // With threads the rest is asked for at once, in a request of 4194304 frames; the
                // other cases take blocks of 4096. The way the frames are requested must not
                // change them.
                const Floats rest = RenderAll(m, c.Settings == &threads ? 1u << 22 : 4096);
                // Checked before the comparison, which walks both ranges by the length of rest and
                // would otherwise read past the end of all.
                ASSERT_EQ(rest.size(), all.size() - 2 * static_cast<std::size_t>(frame));
                EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 2 * frame));
                EXPECT_DOUBLE_EQ(quarnel_get_position_seconds(m), static_cast<double>(frames) / rate);
            } else {
                Floats stretch(2 * 5000);
                const std::size_t got = quarnel_render(m, stretch.data(), 5000);
                // Near the end fewer than 5000 frames are left, and the call must give exactly
                // those.
                ASSERT_EQ(got, static_cast<std::size_t>(std::min<std::int64_t>(5000, frames - frame)));
                EXPECT_TRUE(std::equal(stretch.begin(), stretch.begin() + 2 * got, all.begin() + 2 * frame));
            }
        }
        quarnel_close(m);
        quarnel_close(whole);
    }
    quarnel_module* m = quarnel_open(busy.data(), busy.size(), nullptr, nullptr, 0);
    ASSERT_TRUE(m);
    // 2.0 seconds are exactly 96000 frames at 48000, so plain equality works here and below.
    ASSERT_EQ(quarnel_seek_seconds(m, 2.0), 2.0);
    // A negative time, one that isn't a number and an infinite one are refused with -1. A time
    // that is merely too late, as 1e6 above, is not an error.
    for (double bad : {-0.5, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(quarnel_seek_seconds(m, bad), -1.0);
    // The refused seeks must leave the module where the good one put it.
    EXPECT_EQ(quarnel_get_position_seconds(m), 2.0);
    quarnel_close(m);
}

TEST(LibQuery, EndlessRenderingSeeksPastTheFirstPlaythrough)
{
    const Bytes file = WriteMod(Songs({{1, 15}}));
    quarnel_settings endless = Defaults();
    // A loop count of 0 means no end, so there is no duration to tell and the call gives -1.
    endless.loops = 0;
    quarnel_module* whole = quarnel_open(file.data(), file.size(), &endless, nullptr, 0);
    quarnel_module* m = quarnel_open(file.data(), file.size(), &endless, nullptr, 0);
    ASSERT_TRUE(whole && m);
    EXPECT_EQ(quarnel_duration_seconds(m), -1.0);
    // One time through still has a length, which places the seek below in the middle of the third.
    const double song = static_cast<double>(quarnel_playthrough_frames(m)) / 48000;
    // Ten seconds have to hold 2.5 times the song and the 4800 frames compared after it, so the
    // song must stay under about 3.9 seconds.
    Floats all(2 * 48000 * 10);
    quarnel_render(whole, all.data(), 48000 * 10);
    // Nothing limits the seek to the first time through; only the rounding to a frame applies.
    EXPECT_EQ(quarnel_seek_seconds(m, 2.5 * song), std::llround(2.5 * song * 48000) / 48000.0);
    Floats rest(2 * 4800);
    EXPECT_EQ(quarnel_render(m, rest.data(), 4800), 4800u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 2 * std::llround(2.5 * song * 48000)));
    quarnel_close(whole);
    quarnel_close(m);
}

// A seek to a row sets the clock to when the song first begins that row.
TEST(LibQuery, ASeekToARowSetsTheClockToWhenTheSongReachesIt)
{
    const Bytes file = WriteMod(BusyTune());
    quarnel_module* m = quarnel_open(file.data(), file.size(), nullptr, nullptr, 0);
    ASSERT_TRUE(m);
    // Position 1, row 8; a result of 0 means the row was reached.
    ASSERT_EQ(quarnel_seek(m, 1, 8), 0);
    const double at = quarnel_get_position_seconds(m);
    EXPECT_GT(at, 0.0);
    // Going back to the time just read must lead to the same row, which ties the two kinds of seek
    // together.
    ASSERT_GE(quarnel_seek_seconds(m, at), 0.0);
    float frame[2];
    // One frame is rendered so that the calls below tell of a frame that was played. Tick 0 shows
    // that the seek met the beginning of the row and not a point inside it.
    quarnel_render(m, frame, 1);
    EXPECT_EQ(quarnel_get_position(m), 1);
    EXPECT_EQ(quarnel_get_row(m), 8);
    EXPECT_EQ(quarnel_get_tick(m), 0);
    quarnel_close(m);
}

TEST(LibQuery, EachSubsongsSecondsAreThoseOfItsPlaythrough)
{
    // Three songs of different lengths in one file, so a mix-up between them would show in the
    // seconds.
    const Bytes file = WriteMod(Songs({{1, 63}, {2, 15}, {1, 0}}));
    quarnel_settings pal = Defaults();
    pal.clock = QUARNEL_CLOCK_PAL;
    pal.rate = 22050;
    // Run with the defaults and with another clock and rate, since the seconds depend on both.
    for (const quarnel_settings& settings : {Defaults(), pal}) {
        quarnel_module* m = quarnel_open(file.data(), file.size(), &settings, nullptr, 0);
        ASSERT_TRUE(m);
        const int songs = quarnel_subsong_count(m);
        ASSERT_EQ(songs, 3);
        // Subsongs are numbered from 0, so -1 and the count itself lie just outside the range on
        // either side.
        EXPECT_EQ(quarnel_subsong_seconds(m, -1), -1.0);
        EXPECT_EQ(quarnel_subsong_seconds(m, songs), -1.0);
        for (int k = 0; k < songs; k++) {
            // A copy, because settings is shared by all the subsongs. Each song is then opened on
            // its own, and its frames are the measure for what m says without being switched to
            // it.
            quarnel_settings s = settings;
            s.subsong = k;
            quarnel_module* song = quarnel_open(file.data(), file.size(), &s, nullptr, 0);
            ASSERT_TRUE(song);
            EXPECT_DOUBLE_EQ(quarnel_subsong_seconds(m, k), static_cast<double>(quarnel_playthrough_frames(song)) / s.rate)
                << "subsong " << k;
            // The duration follows the total frames, which count the loops asked for, while the
            // subsong's seconds follow a single time through.
            EXPECT_DOUBLE_EQ(quarnel_duration_seconds(song), static_cast<double>(quarnel_total_frames(song)) / s.rate);
            quarnel_close(song);
        }
        quarnel_close(m);
    }
}

TEST(LibQuery, TheStatusIsWhatTheSingleCallsTell)
{
    const Bytes file = WriteMod(BusyTune());
    quarnel_module* m = quarnel_open(file.data(), file.size(), nullptr, nullptr, 0);
    ASSERT_TRUE(m);
    // Muted so that one channel has a known volume of 0 in each round below.
    quarnel_mute(m, 1, 1);
    Floats block(2 * 7777);
    // Twelve blocks of 7777 frames cover about 1.9 seconds, and the uneven length lets the
    // snapshots fall at varied points within the rows.
    for (int i = 0; i < 12; i++) {
        quarnel_render(m, block.data(), 7777);
        quarnel_status s;
        // A field the call leaves out keeps 0x7F bytes and fails its comparison. size is restored
        // afterwards, as the call needs it.
        std::memset(&s, 0x7F, sizeof s);
        s.size = sizeof s;
        ASSERT_EQ(quarnel_get_status(m, &s), 0);
        EXPECT_EQ(s.size, sizeof s);
        EXPECT_EQ(s.position, quarnel_get_position(m));
        EXPECT_EQ(s.pattern, quarnel_get_pattern(m));
        EXPECT_EQ(s.row, quarnel_get_row(m));
        EXPECT_EQ(s.tick, quarnel_get_tick(m));
        EXPECT_EQ(s.speed, quarnel_get_speed(m));
        EXPECT_EQ(s.tempo, quarnel_get_tempo(m));
        EXPECT_EQ(s.subsong, quarnel_subsong(m));
        EXPECT_EQ(s.led, quarnel_led_active(m));
        EXPECT_EQ(s.seconds, quarnel_get_position_seconds(m));
        ASSERT_EQ(s.channels, 4);
        // The array always has QUARNEL_MAX_CHANNELS places; those past the module's four channels
        // must be cleared, not left with the fill.
        for (int c = 0; c < QUARNEL_MAX_CHANNELS; c++)
            EXPECT_EQ(s.volumes[c], c < 4 ? quarnel_get_volume(m, c) : 0) << "channel " << c;
        EXPECT_EQ(s.volumes[1], 0);
    }
    // Every field is of the first version; the structure's padding need not be given.
    constexpr std::size_t first = offsetof(quarnel_status, volumes) + sizeof(quarnel_status::volumes);
    unsigned char buffer[sizeof(quarnel_status) + 32];
    // One byte short of the last field is refused, exactly up to it is enough, and 32 bytes more
    // than the structure is accepted.
    for (std::size_t size : {first - 1, first, sizeof buffer}) {
        std::memset(buffer, 'x', sizeof buffer);
        std::memcpy(buffer, &size, sizeof size);
        EXPECT_EQ(quarnel_get_status(m, reinterpret_cast<quarnel_status*>(buffer)), size < first ? -1 : 0);
        // Where the untouched bytes begin depends on the case: after the size field when refused,
        // otherwise after the smaller of the given size and the structure. With a size of first,
        // even the padding at the end must stay as it was.
        for (std::size_t i = size < first ? sizeof size : std::min(size, sizeof(quarnel_status)); i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], 'x') << "size " << size << ", byte " << i;
    }
    EXPECT_EQ(quarnel_get_status(m, nullptr), -1);
    quarnel_close(m);
}
