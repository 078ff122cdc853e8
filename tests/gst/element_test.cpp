// The GStreamer plugin through GStreamer's own tools and API: what
// gst-inspect lists, gst-launch's floats against quarnel-render's,
// gst-discoverer's duration and title, decodebin's and playbin's choice of
// decoder, a seek in a pipeline against the library's, and refusals.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Env = std::vector<std::pair<std::string, std::string>>;

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The plugin from the build tree, with a registry of the test's own.
class Gst : public testing::Test {
protected:
    // Runs once before the suite's first test. The order matters: the plugin path and registry
    // must be in this process's environment before gst_init reads them. The same pairs stay in
    // Plugins, so that Tool can hand them to the programs it starts.
    static void SetUpTestSuite()
    {
        Dir = new TempDir;
        Plugins = {{"GST_PLUGIN_PATH", BinaryPath("gst")}, {"GST_REGISTRY", *Dir / "registry.bin"}};
        for (const auto& kv : Plugins)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        gst_init(nullptr, nullptr);
        WriteFile(*Dir / "busy.mod", AsString(WriteMod(BusyTune())));
    }
    static void TearDownTestSuite() { delete Dir; }

    // Runs an installed GStreamer tool under timeout, so one that hangs is stopped after 120
    // seconds and ends with a nonzero status instead of blocking the whole suite.
    static RunResult Tool(const std::string& tool, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"/usr/bin/timeout", "120", "/usr/bin/" + tool};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, Plugins);
    }

    // The real module, or empty with a visible skip when the archive cannot be reached.
    static std::string Real()
    {
        return RealModule("tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod");
    }

    static TempDir* Dir;
    static Env Plugins;
};

TempDir* Gst::Dir = nullptr;
Env Gst::Plugins;

// A pipeline run to its preroll, its end or its error, within 30 seconds:
// the error's text (empty for none), and whether a quarneldec was in it.
struct Outcome {
    // Stays false when the description does not parse or when 30 seconds pass without a wanted
    // message, which is what the tests report as a hang.
    bool Finished = false;
    std::string Error;
    bool Quarneldec = false;
};

// Starts the pipeline, waits for one message, looks through its elements, then takes it down. Only
// the first error, end or finished preroll counts, so with a PLAYING target Finished does not mean
// that the stream was played to its end.
Outcome RunPipeline(const std::string& description, GstState target)
{
    Outcome o;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        o.Error = error ? error->message : "no pipeline";
        return o;
    }
    gst_element_set_state(pipeline, target);
    GstBus* bus = gst_element_get_bus(pipeline);
    const auto wanted = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_ASYNC_DONE);
    // Messages of other types are dropped while waiting. A null result means the 30 seconds ran
    // out, and o.Finished keeps its false.
    if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, wanted)) {
        o.Finished = true;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            // The name of the element that raised the error goes in front, so a caller can tell
            // which one refused: an element named dec gives "dec: " and its message.
            o.Error = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(m))) + ": " + e->message;
            g_error_free(e);
        }
        gst_message_unref(m);
    }
    // The walk goes into nested bins, because decodebin and playbin put the decoder they choose
    // inside bins of their own. It comes before the change to NULL, which makes decodebin drop the
    // elements it plugged.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        o.Quarneldec |= f && std::string(GST_OBJECT_NAME(f)) == "quarneldec";
        // Lets go of the reference to this element and empties the value, so that the next step of
        // the iterator can fill it again.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    // An element has to be back in the NULL state before its last reference goes, so this comes
    // before the unrefs.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return o;
}

TEST_F(Gst, InspectListsTheElementItsPropertiesAndTheLibrarysDefaults)
{
    const RunResult r = Tool("gst-inspect-1.0", {"quarneldec"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The pattern wants the name at the start of a line after two spaces, then padding and a
    // colon, so a word such as "rate" or "filter" inside a description does not count as the
    // property.
    for (const char* name : {"clock", "filter", "led", "gain", "separation", "rate", "loops", "subsong", "engine"})
        EXPECT_TRUE(std::regex_search(r.Out, std::regex(std::string("\n  ") + name + " +:"))) << name;
    EXPECT_NE(r.Out.find("audio/x-mod"), std::string::npos);
    EXPECT_NE(r.Out.find("F32LE"), std::string::npos);
    // The expected default is asked of the library, so the element's own default cannot drift from
    // it unnoticed. The range is fixed in the text below.
    quarnel_settings d;
    quarnel_default_settings(&d);
    EXPECT_NE(r.Out.find("Integer. Range: 8000 - 192000 Default: " + std::to_string(d.rate)), std::string::npos);
    const RunResult finders = Tool("gst-inspect-1.0", {"quarnel"});
    EXPECT_NE(finders.Out.find("quarnel/mod"), std::string::npos) << finders.Out;
}

// gst-launch writes the floats quarnel-render writes, with the same options.
TEST_F(Gst, LaunchGivesTheFloatsOfQuarnelRender)
{
    // Properties and Options must say the same thing in the two programs' spellings, and Rate must
    // be the rate they lead to, since the caps filter below asks for exactly that.
    const struct {
        const char* Name;
        std::string Module;
        std::vector<std::string> Properties, Options;
        const char* Rate;
    } cases[] = {
        {"Generated", *Dir / "busy.mod", {}, {}, "48000"},
        {"GeneratedWithOptions", *Dir / "busy.mod",
         {"clock=ntsc", "rate=44100", "filter=a500", "led=on", "gain=-4.5", "separation=-0.25", "loops=2"},
         {"--clock", "ntsc", "--rate", "44100", "--filter", "a500", "--led", "on", "--gain", "-4.5", "--separation",
          "-0.25", "--loops", "2"},
         "44100"},
        {"StepsEngine", *Dir / "busy.mod", {"engine=steps"}, {"--engine", "steps"}, "48000"},
        {"Example", BinaryPath("example.mod"), {}, {}, "48000"},
        {"Real", Real(), {}, {}, "48000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // An unavailable real module skips only its own case; the other cases still decide the
        // test.
        if (c.Module.empty()) {
            std::printf("SKIPPED: the real module cannot be fetched\n");
            continue;
        }
        const std::string out = *Dir / (std::string(c.Name) + ".raw");
        std::vector<std::string> args = {"-q", "filesrc", "location=" + c.Module, "!", "quarneldec"};
        args.insert(args.end(), c.Properties.begin(), c.Properties.end());
        // The caps between the decoder and the file fix the format and rate. No converter stands
        // in the pipeline, so the file holds the decoder's own samples, and a rate it does not
        // offer fails the launch.
        for (const std::string& a : {std::string("!"), std::string("audio/x-raw,format=F32LE,rate=") + c.Rate, std::string("!"),
                                     std::string("filesink"), "location=" + out})
            args.push_back(a);
        const RunResult launch = Tool("gst-launch-1.0", args);
        ASSERT_EQ(launch.Status, 0) << launch.Out << launch.Err;
        std::vector<std::string> render = {BinaryPath("quarnel-render"), "--format", "f32"};
        render.insert(render.end(), c.Options.begin(), c.Options.end());
        render.push_back(c.Module);
        render.push_back("-");
        const RunResult expected = RunProgram(render);
        ASSERT_EQ(expected.Status, 0) << expected.Err;
        const std::string got = ReadFile(out);
        // Keeps two empty or very short outputs from passing as equal: 100000 bytes are 12500
        // stereo frames of 8 bytes, about a quarter of a second at 48000.
        EXPECT_GT(got.size(), 100000u);
        EXPECT_EQ(got.size(), expected.Out.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary outputs.
        EXPECT_TRUE(got == expected.Out);
    }
}

TEST_F(Gst, DiscovererTellsTheDurationWithinAFrameAndTheTitle)
{
    for (const std::string& module : {BinaryPath("example.mod"), Real()}) {
        if (module.empty()) {
            std::printf("SKIPPED: the real module cannot be fetched\n");
            continue;
        }
        SCOPED_TRACE(module);
        const RunResult r = Tool("gst-discoverer-1.0", {"-v", module});
        ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
        std::smatch d;
        ASSERT_TRUE(std::regex_search(r.Out, d, std::regex("Duration: (\\d+):(\\d+):(\\d+)\\.(\\d{9})"))) << r.Out;
        // The four groups are hours, minutes, seconds and nanoseconds: 0:01:02.500000000 becomes
        // 60 + 2 + 0.5 = 62.5 seconds.
        const double seconds = std::stoi(d[1]) * 3600.0 + std::stoi(d[2]) * 60.0 + std::stoi(d[3]) + std::stoi(d[4]) * 1e-9;
        const std::string file = ReadFile(module);
        quarnel_module* m = quarnel_open(file.data(), file.size(), nullptr, nullptr, 0);
        ASSERT_TRUE(m);
        EXPECT_NEAR(seconds, quarnel_duration_seconds(m), 1.0 / 48000);
        EXPECT_NE(r.Out.find(std::string("title: ") + quarnel_title(m)), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find(std::string("container format: ") + quarnel_format_name(m)), std::string::npos);
        quarnel_close(m);
    }
}

// The type finder claims what the library plays and leaves the rest to others.
TEST_F(Gst, DecodebinAndPlaybinPickQuarneldecForModulesOnly)
{
    ModWriterSong old = BusyTune();
    // Fifteen sample slots mean a header without a tag, so the type finder has to know this file
    // by its other bytes.
    old.SampleSlots = 15;
    Bytes xm(4096, 0);
    // The literal is split after \x1A because the F that follows is a hex digit and would be read
    // as part of the escape. The 60 bytes are 17 of signature, 20 of title, the 1A, 20 of tracker
    // name and 2 of version, without the closing zero.
    std::memcpy(xm.data(), "Extended Module: tune                \x1A" "FastTracker v2.00   \x04\x01", 60);
    Bytes s3m(4096, 0);
    std::memcpy(s3m.data() + 44, "SCRM", 4);
    const struct {
        const char* Name;
        Bytes File;
        bool Picked;
    } cases[] = {
        {"ProTracker", WriteMod(BusyTune()), true},
        {"FifteenSamples", WriteMod(old), true},
        {"Gzip", GzipBytes(WriteMod(BusyTune())), true},
        {"XM", xm, false},
        {"S3M", s3m, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case gets the same neutral ending, so the name gives no hint and the choice rests
        // on the contents.
        const std::string path = *Dir / (std::string(c.Name) + ".bin");
        WriteFile(path, AsString(c.File));
        // PAUSED is enough: the preroll completes only once a decoder has been plugged and its
        // first buffer has reached the sink.
        const Outcome decodebin = RunPipeline("filesrc location=" + path + " ! decodebin ! fakesink", GST_STATE_PAUSED);
        EXPECT_TRUE(decodebin.Finished) << "no hang";
        EXPECT_EQ(decodebin.Quarneldec, c.Picked);
        // Picked also says whether the run must be free of errors: the XM and S3M files have to
        // end in one.
        EXPECT_EQ(decodebin.Error.empty(), c.Picked) << decodebin.Error;
        const Outcome playbin =
            RunPipeline("playbin uri=file://" + path + " audio-sink=fakesink video-sink=fakesink", GST_STATE_PAUSED);
        EXPECT_TRUE(playbin.Finished) << "no hang";
        EXPECT_EQ(playbin.Quarneldec, c.Picked);
    }
}

TEST_F(Gst, NoModuleGivesAClearErrorAndNoHang)
{
    Bytes garbage(5000);
    // A fixed seed gives the same garbage on every run; the first byte is 3D.
    std::uint32_t seed = 11;
    for (std::uint8_t& b : garbage) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates.
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    Bytes xm(400, 0);
    std::memcpy(xm.data(), "Extended Module: ", 17);
    const struct {
        const char* Name;
        Bytes File;
        const char* Error;
    } cases[] = {
        {"Garbage", garbage, "not a MOD module"},
        {"XM", xm, "not a MOD module (it is an XM module)"},
        {"Empty", {}, "the file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = *Dir / (std::string(c.Name) + ".bin");
        WriteFile(path, AsString(c.File));
        // The file goes straight into the decoder with no type finding before it, so the refusal
        // has to come from the element itself. Its name, dec, is the prefix expected below.
        const Outcome o = RunPipeline("filesrc location=" + path + " ! quarneldec name=dec ! fakesink", GST_STATE_PLAYING);
        EXPECT_TRUE(o.Finished) << "no hang";
        EXPECT_EQ(o.Error, std::string("dec: ") + c.Error);
    }
}

// Installed into a user's ~/.local, the plugin is found with no path set.
TEST_F(Gst, InstalledForAUserGStreamerFindsIt)
{
    TempDir home;
    const RunResult install = RunProgram({"/usr/bin/env", "HOME=" + home.Path, "cmake", "--install", QUARNEL_BINARY_DIR,
                                          "--prefix", home / ".local"});
    ASSERT_EQ(install.Status, 0) << install.Out << install.Err;
    // The installed file must equal the built one byte for byte, so the install step may not
    // rewrite anything in it.
    EXPECT_EQ(ReadFile(home / ".local/share/gstreamer-1.0/plugins/libgstquarnel.so"), ReadFile(BinaryPath("gst/libgstquarnel.so")));
    // SetUpTestSuite put GST_PLUGIN_PATH into this process's environment, and a child would
    // inherit it and find the build tree's plugin. XDG_DATA_HOME would replace ~/.local/share as
    // the place to search. A registry of its own forces a new scan.
    const RunResult inspect = RunProgram({"/usr/bin/env", "-u", "GST_PLUGIN_PATH", "-u", "XDG_DATA_HOME", "HOME=" + home.Path,
                                          "GST_REGISTRY=" + home / "registry.bin", "/usr/bin/gst-inspect-1.0", "quarneldec"});
    EXPECT_EQ(inspect.Status, 0) << inspect.Err;
    EXPECT_NE(inspect.Out.find(home / ".local/share/gstreamer-1.0/plugins/libgstquarnel.so"), std::string::npos) << inspect.Out;
}

// What an app sink receives after a flushing seek to 10 s: the frames the
// library gives after quarnel_seek_seconds(10), stamped with its time, in
// buffers of a pool that playing never grows.
TEST_F(Gst, ASeekLandsOnTheFrameOfTheLibrarysSeek)
{
    const std::string module = BinaryPath("example.mod");
    const std::string file = ReadFile(module);
    quarnel_module* m = quarnel_open(file.data(), file.size(), nullptr, nullptr, 0);
    ASSERT_TRUE(m);
    // The time really reached, which may differ a little from 10 s. The pipeline's position and
    // first timestamp are held against this value.
    const double landed = quarnel_seek_seconds(m, 10.0);
    ASSERT_GT(landed, 9.99);
    std::vector<float> expected;
    // Renders to the end in blocks of 4096 stereo frames. The short last block is kept before the
    // loop ends; a length that is an exact multiple ends on a block of 0 frames.
    for (float block[2 * 4096];;) {
        const std::size_t n = quarnel_render(m, block, 4096);
        expected.insert(expected.end(), block, block + 2 * n);
        if (n < 4096)
            break;
    }
    const double duration = quarnel_duration_seconds(m);
    quarnel_close(m);

    GError* error = nullptr;
    // With sync=false the sink does not wait for the clock, so the tune runs as fast as it is
    // pulled. With max-buffers=2 the decoder has to wait once two buffers are queued, which the
    // count of distinct buffers at the end depends on.
    GstElement* pipeline = gst_parse_launch(
        ("filesrc location=" + module + " ! quarneldec ! appsink name=sink sync=false max-buffers=2").c_str(), &error);
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // The duration query and the seek need a prerolled pipeline, so the state change is waited for
    // first.
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    gint64 length = -1;
    EXPECT_TRUE(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length));
    EXPECT_NEAR(length * 1e-9, duration, 1e-9);
    // The flush throws away what was prerolled from the start of the tune, so the first sample
    // pulled later comes from after the seek.
    ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        10 * GST_SECOND));
    // A flushing seek makes the sink preroll again; waiting for it keeps the position query from
    // seeing the state before the seek.
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    gint64 position = -1;
    EXPECT_TRUE(gst_element_query_position(pipeline, GST_FORMAT_TIME, &position));
    EXPECT_GE(position * 1e-9, landed - 1e-9);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    std::vector<float> got;
    std::set<const void*> buffers;
    GstClockTime first = GST_CLOCK_TIME_NONE;
    // Each pull blocks until a sample arrives and gives null at the end of the stream, which the
    // check after the loop tells apart from a stop for another reason.
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (first == GST_CLOCK_TIME_NONE)
            first = GST_BUFFER_PTS(buffer);
        // A buffer that returns from the pool comes back at the same address, so the set counts
        // distinct buffers and not deliveries.
        buffers.insert(buffer);
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
        const float* f = reinterpret_cast<const float*>(map.data);
        got.insert(got.end(), f, f + map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);

    // The time is rounded to a whole frame first and then scaled in integers, rounding down: frame
    // 480000 is 10000000000 ns, frame 480001 is 10000020833 ns.
    EXPECT_EQ(first, gst_util_uint64_scale_int(std::llround(landed * 48000), GST_SECOND, 48000));
    // Has to stop the test on a difference, as the comparison below reads got's length from both
    // vectors.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
    // Hundreds of buffers, a handful of them ever made: the element's pool
    // holds what downstream lets go of.
    EXPECT_GT(got.size() / 2 / 2048, 200u);
    EXPECT_LE(buffers.size(), 8u);
}

}  // namespace
