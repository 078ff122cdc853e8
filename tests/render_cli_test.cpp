// The renderer's command line: help and version, one clear line for every
// error, no file left behind by a failed or interrupted rendering, output
// names, and the progress bar only on a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

// Runs the built programs as child processes and checks their exit status, standard output and
// standard error against fixed text. Tests start the renderer directly through RunProgram, or
// through Shell where a redirection, a signal setting, a size limit or a working directory must be
// in place first. The tables write '@' for the temporary directory, whose path is known only when
// a test runs, and Replace puts the path into arguments and expected messages alike. Tests that
// write files do so in a TempDir of their own, so a listing of it shows what a run left behind.
const std::string RENDER = BinaryPath("quarnel-render");

// Puts dir in place of each '@': "@/song.mod" with "/tmp/t" gives "/tmp/t/song.mod".
std::string Replace(std::string s, const std::string& dir)
{
    // The search starts again at the front after each replacement, so dir must hold no '@' itself,
    // or the loop would find its own insertions without end.
    for (std::size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, dir);
    return s;
}

// The whole script is one argument to sh -c, so the shell splits and expands it; a path that may
// hold spaces needs quotes inside the script.
RunResult Shell(const std::string& script) { return RunProgram({"/bin/sh", "-c", script}); }

}  // namespace

TEST(RenderCli, HelpAndVersionGoToStandardOutput)
{
    const RunResult help = RunProgram({RENDER, "--help"});
    EXPECT_EQ(help.Status, 0);
    // rfind with position 0 can match only at the very start, so the result is 0 for text that
    // begins with the usage line and npos for any other.
    EXPECT_EQ(help.Out.rfind("Usage: quarnel-render [OPTION]... MODULE [OUTPUT]\n", 0), 0u) << help.Out;
    EXPECT_EQ(help.Err, "");
    const RunResult version = RunProgram({RENDER, "--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out.rfind("quarnel-render ", 0), 0u);
    EXPECT_EQ(std::count(version.Out.begin(), version.Out.end(), '\n'), 1);
    EXPECT_EQ(version.Err, "");
}

// A write to standard output or standard error that fails (a full disk,
// /dev/full) fails the program: one line when standard error still takes it,
// status 1, in every program; a closed standard output that nothing is
// written to is no failure.
TEST(RenderCli, EveryWriteToTheStandardStreamsIsChecked)
{
    TempDir dir;
    WriteTune(dir / "song.mod");
    // On Linux a write to /dev/full fails with ENOSPC, and the end of this line is the system's
    // text for that error.
    const std::string full = ": cannot write standard output: No space left on device\n";
    // In the rows that end in "2> /dev/full" no message can arrive, so Err is empty and the status
    // alone tells of the failure. The last row has an empty Err because the run succeeds: its
    // sound goes to a named file.
    const struct {
        const char* Command;   // after the program's path; '@' stands for the test's directory
        const char* Program;
        int Status;
        std::string Err;
    } cases[] = {
        {"--help > /dev/full", "quarnel-render", 1, "quarnel-render" + full},
        {"--version > /dev/full", "quarnel-render", 1, "quarnel-render" + full},
        {"--info --json @/song.mod > /dev/full", "quarnel-render", 1, "quarnel-render" + full},
        {"--info @/song.mod > /dev/full", "quarnel-render", 1, "quarnel-render" + full},
        // Written in place, and on a thread of its own while several render.
        {"--seconds 20 --threads 1 @/song.mod - > /dev/full", "quarnel-render", 1, "quarnel-render" + full},
        {"--seconds 20 --threads 4 @/song.mod - > /dev/full", "quarnel-render", 1, "quarnel-render" + full},
        {"--help > /dev/full", "quarnel-play", 1, "quarnel-play" + full},
        {"--version > /dev/full", "quarnel-play", 1, "quarnel-play" + full},
        {"--help > /dev/full", "quarnel", 1, "quarnel" + full},
        // The renderer's notes, its errors and a batch's lines.
        {"--force --frames 4800 --gain 24 --format s16 @/song.mod @/loud.wav 2> /dev/full", "quarnel-render", 1, ""},
        {"@/missing.mod 2> /dev/full", "quarnel-render", 1, ""},
        {"--force --frames 4800 --output-dir @ @/song.mod 2> /dev/full", "quarnel-render", 1, ""},
        {"--force --frames 4800 @/song.mod @/out.wav >&-", "quarnel-render", 0, ""},
    };
    for (const auto& c : cases) {
        // exec puts the program in the shell's place, so Status is the program's own. The command
        // stays unquoted because its redirections must reach the shell as syntax; the directory's
        // path must therefore hold no spaces or shell characters.
        const RunResult r = Shell("exec '" + BinaryPath(c.Program) + "' " + Replace(c.Command, dir.Path));
        EXPECT_EQ(r.Status, c.Status) << c.Program << " " << c.Command;
        EXPECT_EQ(r.Err, c.Err) << c.Program << " " << c.Command;
    }
}

// Endless bytes that are no module get the one line of their refusal in
// every program, without the note on a file cut at 4 MiB.
TEST(RenderCli, EndlessBytesThatAreNoModuleGetOneLine)
{
    const struct {
        const char* Program;
        const char* Line;
    } cases[] = {
        {"quarnel-render", "quarnel-render: /dev/zero is not a MOD module\n"},
        {"quarnel-play", "quarnel-play: /dev/zero is not a MOD module\n"},
        {"quarnel", "quarnel: /dev/zero is not a MOD module\n"},
    };
    for (const auto& c : cases) {
        // /dev/zero has no end, so this call returns only if the program stops reading by itself.
        const RunResult r = RunProgram({BinaryPath(c.Program), "/dev/zero"});
        EXPECT_EQ(r.Status, 1) << c.Program;
        EXPECT_EQ(r.Err, c.Line) << c.Program;
    }
}

// One command line and the message it must bring. Line leaves out the "quarnel-render: " in front
// and the newline at the end, which the test's loop adds before it compares.
struct ErrorCase {
    std::vector<std::string> Args;   // '@' stands for the test's directory
    std::string Line;                // the whole of standard error
};

// In the row with control bytes, ESC and BEL come back as '?', and 0x9b and 0xe4, which are not
// valid UTF-8 where they stand, come back as U+FFFD (ef bf bd). The literals are broken before
// "2J" because a hex escape takes every hex digit that follows it, and 2 is one.
TEST(RenderCli, EachErrorIsOneLineWithStatusOneAndLeavesNoFile)
{
    // Several limits follow from 48000 frames a second and 8 bytes a frame. 360000 s make
    // 17280000000 frames; 0.0000105 s is 0.504 of a frame and 0.0000104 s is 0.4992, so the lower
    // bound sits just above half a frame. A WAV file counts its size in 32 bits: 536870399 frames
    // take 4294963192 bytes, 4104 less than 2^32, while 600000000 would take 4800000000.
    const ErrorCase cases[] = {
        {{"@/missing.mod", "@/out.wav"}, "cannot read @/missing.mod: No such file or directory"},
        {{"@/song.mod", "@/old.wav"}, "@/old.wav exists; use --force to overwrite it"},
        {{"--force", "@/song.mod", "@"}, "@: unknown output format; name it .wav, .flac or .raw, or - for standard output"},
        {{"--force", "@/song.mod", "@/dir.wav"}, "@/dir.wav is a directory"},
        {{"@/song.mod", "@/nowhere/out.wav"}, "cannot create @/nowhere/out.wav: No such file or directory"},
        {{"@/song.mod", "@/out.mp3"}, "@/out.mp3: unknown output format; name it .wav, .flac or .raw, or - for standard output"},
        {{"--format", "f32", "@/song.mod", "@/out.flac"}, "FLAC holds no float samples; use --format s16 or s24 with @/out.flac"},
        {{"--format", "s16", "@/song.mod", "@/out.raw"}, "raw output is 32-bit float only; --format s16 needs a .wav or .flac file"},
        {{"--format", "s8", "@/song.mod", "@/out.wav"}, "--format s8: give f32, s16 or s24"},
        {{"--frames", "0", "@/song.mod", "@/out.wav"}, "--frames 0: give a whole number of frames from 1 to 17280000000"},
        {{"--frames=12x", "@/song.mod", "@/out.wav"}, "--frames 12x: give a whole number of frames from 1 to 17280000000"},
        {{"--frames", "-5", "@/song.mod", "@/out.wav"}, "--frames -5: give a whole number of frames from 1 to 17280000000"},
        {{"--seconds", "nan", "@/song.mod", "@/out.wav"}, "--seconds nan: give a number of seconds from 0.0000105 to 360000"},
        {{"--seconds", "0.000001", "@/song.mod", "@/out.wav"}, "--seconds 0.000001: give a number of seconds from 0.0000105 to 360000"},
        {{"--seconds", "0.0000104", "@/song.mod", "@/out.wav"}, "--seconds 0.0000104: give a number of seconds from 0.0000105 to 360000"},
        {{"--seconds", "0x10", "@/song.mod", "@/out.wav"}, "--seconds 0x10: give a number of seconds from 0.0000105 to 360000"},
        {{"--seconds", "1e1", "@/song.mod", "@/out.wav"}, "--seconds 1e1: give a number of seconds from 0.0000105 to 360000"},
        {{"--seconds=inf", "@/song.mod", "@/out.wav"}, "--seconds inf: give a number of seconds from 0.0000105 to 360000"},
        {{"--seconds", " 5", "@/song.mod", "@/out.wav"}, "--seconds  5: give a number of seconds from 0.0000105 to 360000"},
        {{"--seconds", "1.5.", "@/song.mod", "@/out.wav"}, "--seconds 1.5.: give a number of seconds from 0.0000105 to 360000"},
        {{"--frames", "0x10", "@/song.mod", "@/out.wav"}, "--frames 0x10: give a whole number of frames from 1 to 17280000000"},
        {{"--separation", "0x1p-1", "@/song.mod", "@/out.wav"}, "--separation 0x1p-1: give a number from -1 to 1"},
        {{"--separation", "-", "@/song.mod", "@/out.wav"}, "--separation -: give a number from -1 to 1"},
        {{"--frames", "600000000", "@/song.mod", "@/out.wav"},
         "600000000 frames are more than a WAV file of f32 samples holds (536870399); write .flac or .raw, or render less"},
        {{"--loops", "0", "@/song.mod", "@/out.wav"}, "--loops 0: give a whole number from 1 to 100"},
        {{"--loops", "101", "@/song.mod", "@/out.wav"}, "--loops 101: give a whole number from 1 to 100"},
        {{"--loops", "2", "--seconds", "3", "@/song.mod", "@/out.wav"}, "--loops counts playthroughs and cannot be combined with --frames or --seconds"},
        {{"--separation", "1.5", "@/song.mod", "@/out.wav"}, "--separation 1.5: give a number from -1 to 1"},
        {{"--separation", "", "@/song.mod", "@/out.wav"}, "--separation : give a number from -1 to 1"},
        {{"@/song.mod", "@/out.wav", "--frames"}, "--frames needs a value"},
        {{"--quiet=yes", "@/song.mod", "@/out.wav"}, "--quiet takes no value"},
        {{"--fast", "@/song.mod", "@/out.wav"}, "unknown option --fast (see --help)"},
        {{"@/song.mod", "@/out.wav", "@/more.wav"}, "too many arguments: @/more.wav (see --help)"},
        // Names and arguments reach the terminal as text, never as controls.
        {{"@/\x1b]0;owned\x07\x9b" "2J\xe4.mod", "@/out.wav"}, "cannot read @/?]0;owned?\xef\xbf\xbd" "2J\xef\xbf\xbd.mod: No such file or directory"},
        {{"--\x1b[31m"}, "unknown option --?[31m (see --help)"},
        {{"--quiet"}, "no module given (see --help)"},
    };
    // Each case gets a fresh directory with the same three entries, so the order of the cases does
    // not matter and a stray file is charged to the case that made it.
    for (const ErrorCase& c : cases) {
        TempDir dir;
        WriteTune(dir / "song.mod");
        WriteFile(dir / "old.wav", "keep");
        // The name ends in .wav so that it passes as an output format and the refusal is about the
        // directory; the case that names '@' alone stops at the format.
        mkdir((dir / "dir.wav").c_str(), 0755);
        const std::set<std::string> before = Listing(dir.Path);
        std::vector<std::string> argv{RENDER};
        for (const std::string& a : c.Args)
            argv.push_back(Replace(a, dir.Path));
        const RunResult r = RunProgram(argv);
        const std::string line = Replace(c.Line, dir.Path);
        EXPECT_EQ(r.Status, 1) << line;
        EXPECT_EQ(r.Err, "quarnel-render: " + line + "\n");
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(Listing(dir.Path), before) << line;
        // The listings compare names, so an old.wav emptied or rewritten under its own name would
        // show only here.
        EXPECT_EQ(ReadFile(dir / "old.wav"), "keep");
    }
}

TEST(RenderCli, AFailedWriteRemovesThePartFile)
{
    // A file size limit makes the writes fail part way; the signal it would
    // send is ignored so that the program sees the error.
    for (const char* name : {"out.wav", "out.flac", "out.raw"}) {
        TempDir dir;
        WriteTune(dir / "song.mod");
        // ulimit -f counts blocks of 512 bytes in a POSIX shell, so 64 lets a file grow to 32768
        // bytes, while 4 seconds of raw floats need 4 * 48000 * 8 = 1536000. An ignored signal
        // stays ignored across exec, which is why trap and ulimit come before it.
        const RunResult r = Shell("trap '' XFSZ; ulimit -f 64; exec '" + RENDER + "' --seconds 4 '" + (dir / "song.mod") +
                                  "' '" + (dir / name) + "'");
        EXPECT_EQ(r.Status, 1) << name;
        // The text is fixed only up to this colon; the system's reason after it is left open, and
        // the count of newlines keeps it to one line.
        const std::string prefix = "quarnel-render: cannot write " + (dir / name) + ": ";
        EXPECT_EQ(r.Err.rfind(prefix, 0), 0u) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_EQ(Listing(dir.Path), std::set<std::string>{"song.mod"}) << name;
    }
}

TEST(RenderCli, ForceOverwritesAndTheDefaultNameFollowsTheModule)
{
    TempDir dir;
    WriteTune(dir / "song.mod");
    WriteTune(dir / "mod.tune");
    WriteFile(dir / "old.raw", "keep");
    const RunResult forced = RunProgram({RENDER, "--force", "--frames", "10", dir / "song.mod", dir / "old.raw"});
    EXPECT_EQ(forced.Status, 0) << forced.Err;
    // 10 frames of 2 channels with 4-byte floats are 80 bytes.
    EXPECT_EQ(ReadFile(dir / "old.raw").size(), 80u);

    // song.mod loses its extension and mod.tune its prefix, which gives song.wav and tune.wav. No
    // output is named, so the shell changes into the directory first to have the files land there.
    for (const char* module : {"song.mod", "mod.tune"}) {
        const RunResult r = Shell("cd '" + dir.Path + "' && exec '" + RENDER + "' --frames 10 " + module);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Listing(dir.Path), (std::set<std::string>{"song.mod", "mod.tune", "old.raw", "song.wav", "tune.wav"}));
}

TEST(RenderCli, TheProgressBarShowsOnlyOnATerminal)
{
    if (access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script (util-linux) is needed to give the program a terminal";
    TempDir dir;
    WriteTune(dir / "song.mod");
    // The command is left open at its end: each use appends its own options and output. 96000
    // frames are 2 seconds of sound.
    const std::string render = "'" + RENDER + "' --frames 96000 '" + (dir / "song.mod") + "' ";
    auto onTerminal = [](const std::string& command) {
        // script runs the command on a pseudo-terminal: -q drops its own messages, -e hands on the
        // command's exit status, and /dev/null takes the typescript. The command's two output
        // streams share that terminal, so the bar arrives in Out.
        return RunProgram({"/usr/bin/script", "-qec", command, "/dev/null"});
    };
    const RunResult shown = onTerminal(render + "'" + (dir / "a.wav") + "'");
    EXPECT_EQ(shown.Status, 0);
    EXPECT_NE(shown.Out.find("100%"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("x real time"), std::string::npos) << shown.Out;

    const RunResult quiet = onTerminal(render + "--quiet '" + (dir / "b.wav") + "'");
    EXPECT_EQ(quiet.Status, 0);
    // Standard error would land in Out as well, so an empty Out means that nothing was printed on
    // either stream.
    EXPECT_EQ(quiet.Out, "");

    const RunResult piped = RunProgram({RENDER, "--frames", "96000", dir / "song.mod", dir / "c.wav"});
    EXPECT_EQ(piped.Status, 0);
    EXPECT_EQ(piped.Err, "");

    // Raw floats are not poured onto a terminal.
    const RunResult floats = onTerminal(render + "-");
    EXPECT_EQ(floats.Status, 1);
    // The message is searched for, not compared whole, because a terminal by default turns a
    // newline into a carriage return and a newline.
    EXPECT_NE(floats.Out.find("quarnel-render: standard output is a terminal; redirect it, or give --force to write raw floats there"),
              std::string::npos) << floats.Out;
}
