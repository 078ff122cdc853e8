// quarnel-render as a client of the library: what only the library can tell
// reaches the user in the program's own words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "include/quarnel/quarnel.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks quarnel-render against the library it is built on and against its own other runs. Most
// tests write generated modules into a TempDir, start the program through Render and read its
// standard output, its one-line messages or the files it made. For --info and --subsong the same
// bytes are also opened in this process with the same settings, so the program's figures and
// samples can be compared with the library's; settings start from Defaults, and an opened module
// is closed by the test that opened it. The thread and batch tests take a plain single rendering
// as their reference instead.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The library fills the whole structure first, so a test sets only the fields its command line
// changes and shares the library's defaults for the rest.
quarnel_settings Defaults()
{
    quarnel_settings s;
    quarnel_default_settings(&s);
    return s;
}

// What the library itself renders of a module file with the settings, as raw bytes.
std::string LibraryRendering(const std::string& file, const quarnel_settings& s)
{
    // The module lives from here to quarnel_close, and the settings must match the options given
    // to the program for the two renderings to be comparable.
    quarnel_module* m = quarnel_open(file.data(), file.size(), &s, nullptr, 0);
    EXPECT_TRUE(m);
    // EXPECT_TRUE records a failure but goes on, and the ASSERT macros cannot be used in a
    // function that returns a value, so the early return has to be written out.
    if (!m)
        return "";
    std::string out;
    // Room for 10000 frames of two interleaved channels; the call below is given the size in
    // frames, not in floats.
    std::vector<float> block(2 * 10000);
    // The result is the number of frames written, and 0 ends the loop. Only that part of the block
    // is appended, at 8 bytes a frame: a last block of 5000 frames adds 40000 bytes, not the full
    // 80000.
    while (std::size_t got = quarnel_render(m, block.data(), 10000))
        out.append(reinterpret_cast<const char*>(block.data()), got * 2 * sizeof(float));
    quarnel_close(m);
    return out;
}

// Puts the program's path in front of the arguments and starts it without a shell, so spaces,
// quotes and escape bytes in a file name arrive unchanged.
RunResult Render(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {BinaryPath("quarnel-render")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

}  // namespace

TEST(RenderClient, AModuleCutWhileUnpackedIsRenderedWithANote)
{
    TempDir dir;
    Bytes large = WriteMod(BusyTune());
    const Bytes plain = large;
    // The copy in plain is taken before this line. The zeros go behind the module's own data, so
    // cutting the file at the limit loses padding only, and the cut module must sound like the
    // plain one.
    large.resize(QUARNEL_MAX_MODULE_BYTES + 1000, 0);
    // Packed, the long run of zeros shrinks to little, so the limit has to be applied to the
    // unpacked bytes for the note to appear.
    WriteFile(dir / "big.mod", Text(GzipBytes(large)));
    WriteFile(dir / "plain.mod", Text(plain));
    const std::string render = BinaryPath("quarnel-render");
    const RunResult big = RunProgram({render, "--frames", "5000", dir / "big.mod", "-"});
    EXPECT_EQ(big.Status, 0);
    // / binds tighter than +, so the path is joined first and the message is built around it.
    EXPECT_EQ(big.Err, "quarnel-render: " + dir / "big.mod" +
                           " unpacks to more than 4 MiB; rendering its first 4194304 bytes\n");
    const RunResult same = RunProgram({render, "--frames", "5000", dir / "plain.mod", "-"});
    EXPECT_EQ(same.Err, "");
    EXPECT_EQ(big.Out, same.Out);
}

// --info --json carries everything the library tells, its texts as the
// library gives them.
TEST(RenderInfo, TheJsonObjectHoldsWhatTheLibraryTells)
{
    TempDir dir;
    ModWriterSong song = BusyTune();
    // The title holds a control byte, a quote, a backslash and a Latin-1 byte. The length 8 counts
    // them: four letters and these four. They must come out as '?', the quote and backslash
    // unchanged after JSON parsing, and 0xe9 as the UTF-8 pair c3 a9.
    song.Title = std::string("Tune\x01\"\\\xe9", 8);
    song.Sample(2).Name = "bass \x7f\xa0";
    song.Sample(2).Finetune = -3;
    // Position 5 lies past the song's length of 2, so pattern 7 must not turn up in "orders",
    // which is expected to be 0 and 1.
    song.Orders[5] = 7;
    const std::string path = dir / "tune.mod";
    const std::string file = Text(WriteMod(song));
    WriteFile(path, file);
    const RunResult r = Render({"--info", "--json", "--loops", "3", "--rate", "44100", path});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const nlohmann::json info = nlohmann::json::parse(r.Out);

    quarnel_settings s = Defaults();
    // These two fields repeat --loops 3 and --rate 44100 from the command line; without them the
    // frame counts below would differ.
    s.loops = 3;
    s.rate = 44100;
    quarnel_module* m = quarnel_open(file.data(), file.size(), &s, nullptr, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(info["file"], path);
    EXPECT_EQ(info["title"], "Tune?\"\\\xc3\xa9");
    EXPECT_EQ(info["title"], quarnel_title(m));
    EXPECT_EQ(info["format"]["name"], "ProTracker");
    EXPECT_EQ(info["format"]["tag"], "M.K.");
    EXPECT_EQ(info["channels"], 4);
    EXPECT_EQ(info["timing"], "cia");
    // ASSERT, because the loop below indexes the array. The library numbers samples from 1 and the
    // array from 0, so sample i is entry i - 1.
    ASSERT_EQ(info["samples"].size(), 31u);
    for (int i = 1; i <= 31; i++) {
        const nlohmann::json& sample = info["samples"][i - 1];
        EXPECT_EQ(sample["number"], i);
        EXPECT_EQ(sample["name"], quarnel_sample_name(m, i));
        EXPECT_EQ(sample["length"], quarnel_sample_length(m, i));
        EXPECT_EQ(sample["loop_start"], quarnel_sample_loop_start(m, i));
        EXPECT_EQ(sample["loop_length"], quarnel_sample_loop_length(m, i));
        EXPECT_EQ(sample["volume"], quarnel_sample_volume(m, i));
        EXPECT_EQ(sample["finetune"], quarnel_sample_finetune(m, i));
    }
    // Entry 1 is sample 2, changed above: the byte 0x7f becomes '?', and 0xa0 becomes c2 a0 in
    // UTF-8.
    EXPECT_EQ(info["samples"][1]["name"], "bass ?\xc2\xa0");
    EXPECT_EQ(info["samples"][1]["finetune"], -3);
    EXPECT_EQ(info["samples"][0]["length"], 600);
    EXPECT_EQ(info["song_length"], 2);
    EXPECT_EQ(info["orders"], nlohmann::json::array({0, 1})) << "the positions played";
    EXPECT_EQ(info["patterns"], quarnel_pattern_count(m));
    const std::int64_t once = quarnel_playthrough_frames(m);
    // A module with one song still lists one subsong, number 0. Its seconds are the frames divided
    // by the chosen rate of 44100, made with the same double division so that an exact comparison
    // holds.
    EXPECT_EQ(info["subsongs"], nlohmann::json::array({{{"number", 0}, {"start", 0}, {"frames", once},
                                                        {"seconds", static_cast<double>(once) / 44100}}}));
    EXPECT_EQ(info["subsong"], 0);
    EXPECT_EQ(info["rate"], 44100);
    EXPECT_EQ(info["playthrough_frames"], quarnel_playthrough_frames(m));
    EXPECT_EQ(info["frames"], quarnel_total_frames(m));
    // Ensures that --loops 3 had an effect: a length of one or two playthroughs would fail here,
    // although the comparison with the library might still hold.
    EXPECT_GT(quarnel_total_frames(m), 2 * quarnel_playthrough_frames(m));
    EXPECT_EQ(info["capped"], false);
    quarnel_close(m);

    // No --rate is given this time, so 2 seconds are 2 * 48000 = 96000 frames, whatever the length
    // of the song.
    const nlohmann::json exact = nlohmann::json::parse(Render({"--info", "--json", "--seconds", "2", path}).Out);
    EXPECT_EQ(exact["frames"], 96000) << "the length asked for";

    // The text tells the same.
    const RunResult text = Render({"--info", "--loops", "3", "--rate", "44100", path});
    ASSERT_EQ(text.Status, 0) << text.Err;
    // Each literal is wrapped in std::string because the elements of the braced list must share
    // one type, and the last element is a std::string. The line that joins Channels and Timing
    // also fixes their order.
    for (const std::string& line :
         {std::string("Title:       Tune?\"\\\xc3\xa9\n"), std::string("Format:      ProTracker (M.K.)\n"),
          std::string("Channels:    4\nTiming:      cia\n"), std::string("finetune -3  bass ?\xc2\xa0\n"),
          std::string("Order list:  0 1\n"), std::string("Subsongs:    1, starting at position 0; rendering subsong 0\n"),
          "Rendering:   " + info["frames"].dump() + " frames"})
        EXPECT_NE(text.Out.find(line), std::string::npos) << line << "\nin\n" << text.Out;
}

// Subsongs of generated modules with two and three songs: --info finds them
// and --subsong renders each as the library does.
TEST(RenderInfo, SubsongsAreFoundAndEachRendersAsTheLibraryRendersIt)
{
    // The first number of each pair is the count of positions a song takes, so the starts add up:
    // 2 positions put the next song at 2, and 1 and then 2 positions give starts of 0, 1 and 3.
    TempDir dir;
    const struct {
        const char* Name;
        ModWriterSong Song;
        std::vector<int> Starts;
    } cases[] = {
        {"Two", Songs({{2, 63}, {1, 31}}), {0, 2}},
        {"Three", Songs({{1, 63}, {2, 15}, {1, 0}}), {0, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir / (std::string(c.Name) + ".mod");
        const std::string file = Text(WriteMod(c.Song));
        WriteFile(path, file);
        const nlohmann::json info = nlohmann::json::parse(Render({"--info", "--json", path}).Out);
        ASSERT_EQ(info["subsongs"].size(), c.Starts.size());
        // Each rendering is kept and compared with those before it, so a --subsong that the
        // program ignored would show as two equal outputs.
        std::vector<std::string> renderings;
        for (std::size_t k = 0; k < c.Starts.size(); k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(info["subsongs"][k]["number"], k);
            EXPECT_EQ(info["subsongs"][k]["start"], c.Starts[k]);
            const RunResult r = Render({"--subsong", std::to_string(k), "--format", "f32", path, "-"});
            ASSERT_EQ(r.Status, 0) << r.Err;
            quarnel_settings s = Defaults();
            s.subsong = static_cast<int>(k);
            // EXPECT_TRUE with == reports just a false value on a mismatch, where EXPECT_EQ would
            // print both renderings in full.
            EXPECT_TRUE(r.Out == LibraryRendering(file, s));
            const nlohmann::json chosen =
                nlohmann::json::parse(Render({"--info", "--json", "--subsong", std::to_string(k), path}).Out);
            EXPECT_EQ(chosen["subsong"], k);
            // Raw f32 output has no header: the frames announced by --info, times 2 channels and 4
            // bytes, are its whole size.
            EXPECT_EQ(chosen["frames"].get<std::size_t>() * 8, r.Out.size());
            for (const std::string& other : renderings)
                EXPECT_NE(r.Out, other);
            renderings.push_back(r.Out);
        }
        // Subsongs count from 0, so the number of subsongs is the first one that does not exist.
        // For the module with two, --subsong 2 is refused with "the module has 2 (0 to 1)".
        const std::string past = std::to_string(c.Starts.size());
        const RunResult none = Render({"--subsong", past, path, "-"});
        EXPECT_EQ(none.Status, 1);
        EXPECT_EQ(none.Out, "");
        EXPECT_EQ(none.Err, "quarnel-render: " + path + ": subsong " + past + " does not exist; the module has " +
                                past + " (0 to " + std::to_string(c.Starts.size() - 1) + ")\n");
    }
}

// --info of several modules: a block (or a JSON line) each, in the order
// given, every subsong's length as it renders alone, the file names as they
// are: a UTF-8 name exactly, a Latin-1 byte as U+FFFD, an escape byte as '?'
// on the terminal and escaped in JSON; one that cannot be read is one line.
TEST(RenderInfo, ManyModulesOneBlockOrLineEachWithEverySubsongsLength)
{
    TempDir dir;
    ModWriterSong untitled = Songs({{2, 63}, {1, 31}});
    // An empty title makes the text output fall back to "(untitled)" and the file's name, which is
    // checked near the end.
    untitled.Title = "";
    const std::string songs = Text(WriteMod(untitled));
    // Name holds the bytes on disk and Shown the form a reader gets. All three files hold the same
    // song, so one set of lengths from the library serves for them all.
    const struct {
        std::string Name, Shown;
    } files[] = {
        {"caf\xc3\xa9 \xe2\x99\xab.mod", "caf\xc3\xa9 \xe2\x99\xab.mod"},
        {"caf\xe9.mod", "caf\xef\xbf\xbd.mod"},
        {"esc\x1b[31m.mod", "esc?[31m.mod"},
    };
    std::vector<std::string> args = {"--info", "--json"};
    for (const auto& f : files) {
        WriteFile(dir / f.Name, songs);
        args.push_back(dir / f.Name);
    }
    // Index 3 is behind the two options and the first file, so the unreadable module stands
    // between good ones and shows that the run goes on after it.
    args.insert(args.begin() + 3, dir / "missing.mod");
    const RunResult json = Render(args);
    EXPECT_EQ(json.Status, 1);
    EXPECT_EQ(json.Err, "quarnel-render: cannot read " + dir / "missing.mod" + ": No such file or directory\n");
    std::vector<nlohmann::json> lines;
    std::size_t at = 0;
    // Splits the output at newlines and parses each piece on its own; text behind the last newline
    // would not be counted.
    for (std::size_t end; (end = json.Out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(nlohmann::json::parse(json.Out.substr(at, end - at)));
    ASSERT_EQ(lines.size(), 3u) << json.Out;
    EXPECT_EQ(lines[0]["file"], dir / files[0].Name) << "a UTF-8 name is the path itself";
    // JSON text must be UTF-8, so the Latin-1 byte cannot be kept and the replacement character
    // stands in its place.
    EXPECT_EQ(lines[1]["file"], dir / files[1].Shown);
    // The escape byte is written as a JSON escape, and parsing turns it back, so the result equals
    // the name on disk and not the form with '?'.
    EXPECT_EQ(lines[2]["file"], dir / files[2].Name);
    for (int k = 0; k < 2; k++) {
        quarnel_settings s = Defaults();
        // With subsong set, the playthrough length is that of the one song. --info ran without
        // --subsong, yet has to list this same length for each song.
        s.subsong = k;
        quarnel_module* m = quarnel_open(songs.data(), songs.size(), &s, nullptr, 0);
        ASSERT_TRUE(m);
        const std::int64_t frames = quarnel_playthrough_frames(m);
        quarnel_close(m);
        for (const nlohmann::json& info : lines) {
            EXPECT_EQ(info["subsongs"][k]["frames"], frames);
            EXPECT_EQ(info["subsongs"][k]["seconds"], static_cast<double>(frames) / OUTRATE);
        }
    }

    // Takes out "--json" at index 1; "--info" and the files, the missing one included, stay for
    // the text form.
    args.erase(args.begin() + 1);
    const RunResult text = Render(args);
    EXPECT_EQ(text.Status, 1);
    for (const auto& f : files) {
        EXPECT_NE(text.Out.find("File:        " + dir / f.Shown + "\n"), std::string::npos) << text.Out;
        EXPECT_NE(text.Out.find("Title:       (untitled) " + f.Shown + "\n"), std::string::npos);
    }
    EXPECT_NE(text.Out.find("\n\nFile:"), std::string::npos) << "a blank line between the blocks";
    // The second song starts at position 2, behind the two positions of the first, and 184320 /
    // 48000 gives the 3.840 seconds.
    EXPECT_NE(text.Out.find("    1  position   2  184320 frames (3.840 s)\n"), std::string::npos) << text.Out;
}

TEST(RenderInfo, WrongCombinationsAndValuesAreOneLine)
{
    TempDir dir;
    WriteTune(dir / "tune.mod");
    // The --subsong rows are refused by the fixed range 0 to 127. A number within that range that
    // the module does not have gets a different message, which the subsong test above checks.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } cases[] = {
        {{"--json", dir / "tune.mod"}, "--json goes with --info"},
        {{"--info=1", dir / "tune.mod"}, "--info takes no value"},
        {{"--subsong", "x", dir / "tune.mod"}, "--subsong x: give a whole number from 0 to 127"},
        {{"--subsong", "-1", dir / "tune.mod"}, "--subsong -1: give a whole number from 0 to 127"},
        {{"--subsong=128", dir / "tune.mod"}, "--subsong 128: give a whole number from 0 to 127"},
    };
    for (const auto& c : cases) {
        const RunResult r = Render(c.Args);
        EXPECT_EQ(r.Status, 1) << c.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "quarnel-render: " + c.Err + "\n");
    }
    EXPECT_EQ(Listing(dir.Path), std::set<std::string>{"tune.mod"});
}

// Every thread count writes the very file one thread writes: generated and
// real modules, another machine's sound, lengths of no block size.
TEST(RenderThreads, EveryThreadCountWritesTheSameFile)
{
    TempDir dir;
    const std::string busy = dir / "busy.mod";
    WriteFile(busy, Text(WriteMod(BusyTune())));
    // An empty result means that the module could not be had. Its case is then left out with a
    // printed note, so the generated modules are still tested.
    const std::string real = RealModule("tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Output;
    };
    // The lengths are chosen to leave a remainder: 47999 is one frame short of a second, and
    // 23.45678 s are 1125925.44 frames, not a whole number. Among them the cases write raw, WAV
    // and FLAC output.
    std::vector<Case> cases = {
        {"PastTheSongEnd", {"--frames", "1000003", busy}, "out.raw"},
        {"AnotherMachine", {"--clock", "pal", "--rate", "44100", "--filter", "a500", "--loops", "5", busy}, "out.wav"},
        {"ShorterThanTwoSegments", {"--frames", "47999", busy}, "out.raw"},
        {"IntegerSamples", {"--filter", "a1200", "--led", "on", "--seconds", "23.45678", busy}, "out.flac"},
    };
    if (real.empty())
        std::printf("the Debian archive is out of reach: the real module goes untested\n");
    else
        cases.push_back({"RealModule", {"--loops", "2", real}, "out.raw"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string one;
        // "1" must come first, because the first file read becomes the reference for the other
        // counts.
        for (const char* threads : {"1", "2", "3", "8"}) {
            SCOPED_TRACE(threads);
            // The four runs write to the same name one after the other, which needs --force from
            // the second run on.
            std::vector<std::string> args = {"--threads", threads, "--force"};
            args.insert(args.end(), c.Args.begin(), c.Args.end());
            args.push_back(dir / c.Output);
            const RunResult r = Render(args);
            ASSERT_EQ(r.Status, 0) << r.Err;
            const std::string file = ReadFile(dir / c.Output);
            if (one.empty())
                one = file;
            EXPECT_TRUE(file == one) << "differs from one thread";
        }
        // Files that were all empty would also be equal, so the reference must have a real size;
        // the shortest case, 47999 raw frames, is 383992 bytes.
        EXPECT_GT(one.size(), 100000u);
    }
}

TEST(RenderThreads, BadThreadCountsAreOneLine)
{
    TempDir dir;
    WriteTune(dir / "tune.mod");
    for (const std::string bad : {"0", "65", "x", "", "2.5", "-1", "0x4", " 2"}) {
        // The form with '=' lets the empty string and " 2" arrive as values of the option. A
        // leading space, a sign, a fraction and a hex prefix are all refused, as are the
        // neighbours of the range, 0 and 65.
        const RunResult r = Render({"--threads=" + bad, dir / "tune.mod", dir / "out.wav"});
        EXPECT_EQ(r.Status, 1) << bad;
        EXPECT_EQ(r.Err, "quarnel-render: --threads " + bad + ": give a whole number from 1 to 64\n");
    }
    EXPECT_EQ(Listing(dir.Path), std::set<std::string>{"tune.mod"});
}

// A batch renders every module it can, each file as a single rendering
// writes it; the failures in the middle are one line each, and the status
// tells of them.
TEST(RenderBatch, TheOthersRenderAroundFailingModules)
{
    TempDir dir;
    ModWriterSong second = Songs({{2, 63}, {1, 31}});
    // A sample of its own for the second module, in a song that also differs from BusyTune, so a
    // batch that mixed up its outputs would fail the comparison of files.
    second.Sample(1).Data = RampSample(900);
    WriteFile(dir / "busy.mod", Text(WriteMod(BusyTune())));
    WriteFile(dir / "song.xm", "Extended Module: a song\x1a");
    WriteFile(dir / "mod.second", Text(WriteMod(second)));
    WriteTune(dir / "tune.mod");
    const std::vector<std::string> modules = {dir / "busy.mod", dir / "song.xm", dir / "missing.mod",
                                              dir / "mod.second", dir / "tune.mod"};
    // Type is the extension expected of the outputs, and wav is expected where no --type is given.
    // The options come both as two arguments and with '=', which the filter further down has to
    // handle.
    const struct {
        const char* Type;
        std::vector<std::string> Args;
    } cases[] = {
        {"wav", {"--jobs", "3"}},
        {"flac", {"--type", "flac", "--jobs", "1", "--threads", "3"}},
        {"raw", {"--type=raw", "--filter", "a500"}},
        {"wav", {"--format", "s16", "--jobs=2", "--gain", "9"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        // Each run gets a new directory, out0 to out3, so no output exists beforehand and the
        // batch needs no --force.
        const std::string out = dir / ("out" + std::to_string(run++));
        mkdir(out.c_str(), 0755);
        std::vector<std::string> args = {"--output-dir", out};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.insert(args.end(), modules.begin(), modules.end());
        const RunResult r = Render(args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Out, "");
        const std::string ext = std::string(".") + c.Type;
        EXPECT_EQ(Listing(out), (std::set<std::string>{"busy" + ext, "second" + ext, "tune" + ext}));
        // Messages are searched for, not compared by place, because with several jobs the order of
        // the lines is not fixed. Only the summary has a place, at the very end.
        EXPECT_NE(r.Err.find("quarnel-render: " + dir / "song.xm" + " is not a MOD module (it is an XM module)\n"),
                  std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("quarnel-render: cannot read " + dir / "missing.mod" + ": No such file or directory\n"),
                  std::string::npos) << r.Err;
        const std::string summary = "quarnel-render: 3 of 5 modules rendered into " + out + "; 2 failed\n";
        // The size is tested first because the subtraction is unsigned and would wrap around if
        // Err were shorter than the summary.
        EXPECT_TRUE(r.Err.size() > summary.size() &&
                    r.Err.compare(r.Err.size() - summary.size(), summary.size(), summary) == 0)
            << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 6) << "a line per module and the summary";
        std::vector<std::string> options(c.Args.begin(), c.Args.end());
        for (const char* name : {"busy", "second", "tune"}) {
            SCOPED_TRACE(name);
            const std::string module = dir / (std::string(name) == "second" ? "mod.second" : name + std::string(".mod"));
            const std::string made = out + "/" + name + ext;
            const std::string single = dir / (std::string("single") + ext);
            std::vector<std::string> one;
            // Builds the options for a single rendering by dropping --type and --jobs, which are
            // accepted only with --output-dir. The two-argument form skips its value too: "--type
            // flac --jobs 1 --threads 3" leaves "--threads 3". The output's extension now chooses
            // the type.
            for (std::size_t i = 0; i < options.size(); i++) {
                if (options[i] == "--type" || options[i] == "--jobs")
                    i++;
                else if (options[i].rfind("--type=", 0) != 0 && options[i].rfind("--jobs=", 0) != 0)
                    one.push_back(options[i]);
            }
            // The same single file is written again for each module of a run, hence --force.
            one.insert(one.end(), {"--force", module, single});
            const RunResult alone = Render(one);
            ASSERT_EQ(alone.Status, 0) << alone.Err;
            EXPECT_TRUE(ReadFile(made) == ReadFile(single));
            // The options of the run are not passed here: filter, gain, sample format and thread
            // count change the sound or the work, not the number of frames.
            const std::string frames = nlohmann::json::parse(Render({"--info", "--json", module}).Out)["frames"].dump();
            const std::string done = "quarnel-render: " + module + " -> " + made + ": ";
            const std::size_t at = r.Err.find(done);
            ASSERT_NE(at, std::string::npos) << r.Err;
            // Cuts out the one line about this module, so that a match in another module's line
            // does not count.
            const std::string line = r.Err.substr(at, r.Err.find('\n', at) - at);
            EXPECT_NE(line.find(" s (" + frames + " frames)"), std::string::npos) << line;
            // What a single rendering says after clipping, the batch says on the module's line.
            if (!alone.Err.empty()) {
                // The note is taken without the 16 characters of "quarnel-render: " in front and
                // the newline at the end, 17 in all, and must follow a "; " on the batch's line.
                EXPECT_NE(line.find("; " + alone.Err.substr(16, alone.Err.size() - 17)), std::string::npos)
                    << line << "\n" << alone.Err;
            }
        }
    }
}

TEST(RenderBatch, ExistingOutputsNeedForceAndNoOutputIsWrittenTwice)
{
    TempDir dir;
    const std::string out = dir / "out";
    mkdir(out.c_str(), 0755);
    mkdir((dir / "a").c_str(), 0755);
    mkdir((dir / "b").c_str(), 0755);
    WriteTune(dir / "a/tune.mod");
    WriteTune(dir / "b/tune.mod");
    WriteFile(out + "/tune.wav", "kept");
    // Without --force the existing tune.wav stops the only module, and the summary still comes,
    // with "module" in the singular for 1.
    const RunResult kept = Render({"--output-dir", out, dir / "a/tune.mod"});
    EXPECT_EQ(kept.Status, 1);
    EXPECT_EQ(kept.Err, "quarnel-render: " + out + "/tune.wav exists; use --force to overwrite it\n"
                        "quarnel-render: 0 of 1 module rendered into " + out + "; 1 failed\n");
    EXPECT_EQ(ReadFile(out + "/tune.wav"), "kept");
    // Both modules lead to tune.wav. --force permits replacing the old file but not writing one
    // output twice in a run, so the first module named keeps the name. The slash after the
    // directory must not show up doubled in the message.
    const RunResult twice = Render({"--output-dir", out + "/", "--force", dir / "a/tune.mod", dir / "b/tune.mod"});
    EXPECT_EQ(twice.Status, 1);
    EXPECT_NE(twice.Err.find("quarnel-render: " + out + "/tune.wav would be written from " + dir / "a/tune.mod" +
                             " too; " + dir / "b/tune.mod" + " is left out\n"),
              std::string::npos)
        << twice.Err;
    EXPECT_NE(ReadFile(out + "/tune.wav"), "kept");
    EXPECT_EQ(Listing(out), std::set<std::string>{"tune.wav"});
}

// A batch opens its modules once before rendering to start the longest
// first; a module that comes through a FIFO can be read only once, and is
// still rendered whole, as a file of the same bytes is.
TEST(RenderBatch, AModuleFromAFifoIsReadOnce)
{
    TempDir dir;
    const std::string out = dir / "out";
    mkdir(out.c_str(), 0755);
    const std::string bytes = Text(WriteMod(BusyTune()));
    // The same bytes in an ordinary file give the reference rendering for the piped module.
    WriteFile(dir / "busy.mod", bytes);
    WriteTune(dir / "tune.mod");
    // What is read from a FIFO is gone, so a second opening of piped.mod would not find the module
    // again; the program has to keep the bytes of its first reading.
    FifoFeeder feeder(dir / "piped.mod", bytes);
    const RunResult r = Render({"--jobs", "2", "--type", "raw", "--output-dir", out, dir / "tune.mod",
                                dir / "piped.mod", dir / "busy.mod"});
    feeder.Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Listing(out), (std::set<std::string>{"busy.raw", "piped.raw", "tune.raw"}));
    // Guards the comparison below, which two empty files would pass as well.
    EXPECT_FALSE(ReadFile(out + "/busy.raw").empty());
    EXPECT_TRUE(ReadFile(out + "/piped.raw") == ReadFile(out + "/busy.raw"));
}

TEST(RenderBatch, WrongCombinationsAndValuesAreOneLine)
{
    TempDir dir;
    WriteTune(dir / "tune.mod");
    WriteFile(dir / "file", "");
    const std::string m = dir / "tune.mod";
    // "file" exists but is no directory and "none" does not exist, and each has its own message.
    // The rows with --type and --jobs but no directory show that neither option is accepted alone.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } cases[] = {
        {{"--type", "flac", m}, "--type goes with --output-dir"},
        {{"--jobs", "2", m}, "--jobs goes with --output-dir"},
        {{"--output-dir", dir.Path, "--type", "mp3", m}, "--type mp3: give wav, flac or raw"},
        {{"--output-dir", dir.Path, "--jobs", "0", m}, "--jobs 0: give a whole number from 1 to 64"},
        {{"--output-dir", dir.Path, "--jobs=65", m}, "--jobs 65: give a whole number from 1 to 64"},
        {{"--output-dir", dir.Path, "--info", m}, "--info tells of one module; it does not go with --output-dir"},
        {{"--output-dir", dir.Path}, "no module given (see --help)"},
        {{"--output-dir", dir / "none", m}, "cannot write into " + dir / "none" + ": No such file or directory"},
        {{"--output-dir", dir / "file", m}, dir / "file" + " is not a directory"},
        {{"--output-dir", dir.Path, "--type", "raw", "--format", "s16", m},
         "raw output is 32-bit float only; --format s16 needs a .wav or .flac file"},
    };
    for (const auto& c : cases) {
        const RunResult r = Render(c.Args);
        EXPECT_EQ(r.Status, 1) << c.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "quarnel-render: " + c.Err + "\n");
    }
    // Most rows name this directory as the output directory, so a rendering started in spite of
    // the error would show up here.
    EXPECT_EQ(Listing(dir.Path), (std::set<std::string>{"file", "tune.mod"}));
}

// No output of a batch replaces one of its modules, whatever names lead to
// it, with or without --force: that module is left out, the other module
// stays as it was, and the rest is rendered.
TEST(RenderBatch, NoOutputIsOneOfTheModules)
{
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "without --force");
        // A new directory for each pass, because the z.wav made without --force would otherwise
        // stand in the way or be overwritten in the second.
        TempDir dir;
        const std::string out = dir / "out";
        mkdir(out.c_str(), 0755);
        WriteTune(dir / "x.mod");
        WriteTune(dir / "y.mod");
        WriteTune(dir / "z.mod");
        // A module whose own name is the output name of x.mod. The text added behind the module's
        // bytes makes it differ from x.mod.
        WriteFile(out + "/x.wav", ReadFile(dir / "x.mod") + "a module named x.wav");
        // y.wav is a hard link, a second name for the file z.mod. Comparing paths would not reveal
        // this; writing into y.wav in place would change z.mod, so the program has to recognise
        // the file itself.
        ASSERT_EQ(link((dir / "z.mod").c_str(), (out + "/y.wav").c_str()), 0);
        const std::string x = ReadFile(out + "/x.wav"), z = ReadFile(dir / "z.mod");
        // One job keeps the lines in a fixed order, so the whole of standard error can be
        // compared.
        std::vector<std::string> args = {"--jobs", "1", "--frames", "4800", "--output-dir", out,
                                         dir / "x.mod", out + "/x.wav", dir / "y.mod", dir / "z.mod"};
        if (force)
            args.insert(args.begin(), "--force");
        const RunResult r = Render(args);
        EXPECT_EQ(r.Status, 1);
        // Three of the four are refused: x.mod would replace the second module, that module would
        // replace itself, and y.mod would replace z.mod through the link. Only z.mod is rendered,
        // and 4800 / 48000 gives its 0.100 s.
        EXPECT_EQ(r.Err, "quarnel-render: " + out + "/x.wav is one of the modules to render; " + dir / "x.mod" +
                             " is left out\n"
                             "quarnel-render: " + out + "/x.wav is the module itself; name another output\n"
                             "quarnel-render: " + out + "/y.wav is one of the modules to render; " + dir / "y.mod" +
                             " is left out\n"
                             "quarnel-render: " + dir / "z.mod" + " -> " + out + "/z.wav: 0.100 s (4800 frames)\n"
                             "quarnel-render: 1 of 4 modules rendered into " + out + "; 3 failed\n");
        EXPECT_TRUE(ReadFile(out + "/x.wav") == x);
        EXPECT_TRUE(ReadFile(dir / "z.mod") == z);
    }
}
