// quarnel-play in the shell of a user: stopped and continued as a job, ended
// by signals, its output closed, its device failing, and every key, with
// what it plays read by the clock as a sound card takes it where the timing
// matters.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "tests/play_support.h"

namespace {

// Frames of sound that may follow a key that stops it: 0.05 s.
constexpr std::size_t STOPFRAMES = REALRATE / 20;

class PlaySession : public testing::Test {
protected:
    TempDir Dir;
    std::string A = Dir / "first.mod", B = Dir / "second.mod";
    std::vector<std::pair<std::string, std::string>> Env;

    void SetUp() override
    {
        const std::vector<std::uint8_t> a = Tune("first tune", 200), b = Tune("second tune", 300);
        WriteFile(A, std::string(a.begin(), a.end()));
        WriteFile(B, std::string(b.begin(), b.end()));
        WriteFile(Dir / "asound.conf", AlsaCaptureConfig(Dir / "capture"));
        Env = {{"ALSA_CONFIG_PATH", Dir / "asound.conf"}, {"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}};
    }
    std::string Err() const { return ReadFile(Dir / "err"); }
};

bool InKeyMode(const PtyProgram& p) { return (p.Settings().c_lflag & (ICANON | ECHO)) == 0; }

// Ctrl-Z stops the job with the terminal given back and no sound; SIGCONT
// (the shell's fg) puts key mode back, the sound goes on exactly where it
// stopped, and q then quits. SIGSTOP, which no program sees coming, after
// which the shell has put its own settings back, ends the same way.
TEST_F(PlaySession, AStoppedJobGivesBackTheTerminalAndResumesInKeyMode)
{
    for (const bool fromTheKeyboard : {true, false}) {
        SCOPED_TRACE(fromTheKeyboard ? "Ctrl-Z" : "SIGSTOP");
        PtyStart job;
        job.AsJob = true;
        Session run(Dir, {"--rate", "24000", A}, Env, job);
        ASSERT_GT(run.Play.Job, 0);
        ASSERT_TRUE(run.UntilRealTime([&] { return run.Capture.Frames() > REALRATE / 4 && InKeyMode(run.Play); }));
        if (fromTheKeyboard)
            run.Play.Type("\x1a");
        else
            kill(run.Play.Job, SIGSTOP);
        ASSERT_TRUE(run.UntilRealTime([&] { return run.Play.Stopped(); })) << Err();
        if (fromTheKeyboard) {
            EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
        } else {
            tcsetattr(run.Play.Slave, TCSANOW, &run.Before);
        }
        run.Drain();
        const std::size_t stopped = run.Capture.Frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run.Drain();
        EXPECT_EQ(run.Capture.Frames(), stopped) << "no sound while stopped";

        kill(run.Play.Job, SIGCONT);
        ASSERT_TRUE(run.UntilRealTime(
            [&] { return InKeyMode(run.Play) && run.Capture.Frames() > stopped + REALRATE / 4; }))
            << Err();
        run.Play.Type("q");
        ASSERT_TRUE(run.UntilRealTime([&] { return run.Play.Ended(); }));
        EXPECT_EQ(run.Play.Status, 0) << Err();
        EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
        const std::vector<float> rendered = Rendered(A, {"--rate", "24000"});
        ASSERT_LE(run.Capture.Floats.size(), rendered.size());
        EXPECT_TRUE(ContinuesWith(rendered, 0, run.Capture.Floats)) << "nothing lost or played twice";
    }
}

// Every signal that ends a program ends quarnel-play by that same signal,
// so that a shell loop stops at Ctrl-C, with the terminal and cursor given
// back first.
TEST_F(PlaySession, EndingSignalsEndItByTheSignalWithTheTerminalRestored)
{
    const struct {
        int Signal;
        const char* Typed;   // the key that raises it, or null: sent by kill
    } cases[] = {
        {SIGINT, "\x03"}, {SIGQUIT, "\x1c"}, {SIGTERM, nullptr}, {SIGHUP, nullptr},
        {SIGUSR1, nullptr}, {SIGALRM, nullptr}, {SIGXCPU, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.Signal));
        Session run(Dir, {A}, Env);
        ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > KEYFRAMES && InKeyMode(run.Play); }));
        if (c.Typed)
            run.Play.Type(c.Typed);
        else
            kill(run.Play.Pid, c.Signal);
        ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
        EXPECT_EQ(run.Play.Signal, c.Signal);
        EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
        EXPECT_NE(run.Play.Output.find("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
        EXPECT_EQ(Err(), "");
    }
}

// q, Esc and Ctrl-C end the sound at once, n moves on at once: what the
// device held is dropped, not played out.
TEST_F(PlaySession, KeysThatEndTheSoundStopItWithinAFiftiethOfASecondOfSound)
{
    const std::vector<float> first = Rendered(A, {"--rate", "24000"});
    const std::vector<float> second = Rendered(B, {"--rate", "24000"});
    for (const std::string key : {"q", "\x1b", "\x03", "n"}) {
        SCOPED_TRACE(testing::PrintToString(key));
        Session run(Dir, {"--rate", "24000", A, B}, Env);
        ASSERT_TRUE(run.UntilRealTime([&] { return run.Capture.Frames() > REALRATE / 2; }));
        // What the pipe holds was written before the key, as what a card
        // has taken in before it is heard.
        int held = 0;
        ioctl(run.Capture.Fd, FIONREAD, &held);
        const std::size_t atKey = run.Capture.Bytes() + static_cast<std::size_t>(held);
        run.Play.Type(key);
        if (key == "n") {
            // The second tune's first frames mark where the first was cut.
            ASSERT_TRUE(run.UntilRealTime([&] { return run.Capture.Bytes() > atKey + REALBYTES / 2; }));
            std::size_t cut = 0;
            while (cut < run.Capture.Frames() && ContinuesWith(run.Capture.Floats, cut, {first[2 * cut], first[2 * cut + 1]}))
                cut++;
            EXPECT_LE(cut * FRAMEBYTES, atKey + STOPFRAMES * FRAMEBYTES);
            EXPECT_TRUE(ContinuesWith(run.Capture.Floats, cut,
                                      std::vector<float>(second.begin(), second.begin() + REALRATE / 4)));
            run.Play.Type("q");
        }
        ASSERT_TRUE(run.UntilRealTime([&] { return run.Play.Ended(); }));
        run.Drain();
        if (key != "n") {
            EXPECT_LE(run.Capture.Bytes(), atKey + STOPFRAMES * FRAMEBYTES);
        }
        EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
    }
}

// n and p pass over a file that cannot be played, each in its direction.
TEST_F(PlaySession, NextAndPreviousPassOverUnplayableFilesBothWays)
{
    const std::string missing = Dir / "missing.mod";
    Session run(Dir, {A, missing, B}, Env);
    const auto headers = [&](const std::string& h) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = run.Play.Output.find(h, at)) != std::string::npos; at++)
            n++;
        return n;
    };
    ASSERT_TRUE(run.Until([&] { return headers("[1/3]") == 1 && run.Capture.Frames() > KEYFRAMES; }));
    run.Play.Type("n");
    ASSERT_TRUE(run.Until([&] { return headers("[3/3]") == 1; })) << run.Play.Output;
    run.Play.Type("p");
    ASSERT_TRUE(run.Until([&] { return headers("[1/3]") == 2; })) << run.Play.Output;
    run.Play.Type("q");
    ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
    EXPECT_EQ(run.Play.Status, 1) << "a module did not play";
    const std::string line = "quarnel-play: " + missing + ": No such file or directory\n";
    EXPECT_EQ(Err(), line + line);
}

// , and . seek 10 s back and on, the sound then exactly that of the
// rendering there; < and > change the subsong; L plays on past the end.
TEST_F(PlaySession, SeekSubsongAndLoopKeys)
{
    const std::vector<float> four = Rendered(A, {"--loops", "4"});
    const std::size_t ten = 10 * RATE;
    {
        Session run(Dir, {"--loops", "4", A}, Env);
        ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > KEYFRAMES; }));
        run.Play.Type(".");
        ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > 2 * RATE; }));
        run.Play.Type(",");
        ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > 4 * RATE; }));
        run.Play.Type("q");
        ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
        run.Drain();
        const std::vector<float>& got = run.Capture.Floats;
        std::size_t on = 0;
        while (on < got.size() / 2 && got[2 * on] == four[2 * on] && got[2 * on + 1] == four[2 * on + 1])
            on++;
        ASSERT_GT(on, KEYFRAMES / 2);
        ASSERT_LT(on, 2 * RATE);
        std::size_t back = on;
        while (back < got.size() / 2 && got[2 * back] == four[2 * (back + ten)] &&
               got[2 * back + 1] == four[2 * (back + ten) + 1])
            back++;
        EXPECT_GT(back, on + RATE / 2) << ". went 10 s on";
        EXPECT_TRUE(ContinuesWith(got, back,
                                  std::vector<float>(four.begin() + 2 * back, four.begin() + 2 * (back + RATE))))
            << ", went 10 s back from where . had gone";
    }
    {
        const std::string songs = Dir / "songs.mod";
        ModWriterSong two = Songs({{1, 63}, {1, 31}});
        two.Cell(1, 0, 1) = {1, 300, 0, 0};
        const std::vector<std::uint8_t> bytes = WriteMod(two);
        WriteFile(songs, std::string(bytes.begin(), bytes.end()));
        const std::vector<float> song1 = Rendered(songs, {"--subsong", "1"});
        Session run(Dir, {songs}, Env);
        ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > KEYFRAMES; }));
        run.Play.Type(">");
        ASSERT_TRUE(run.Until([&] { return run.Play.Output.find("(subsong 1 of 0-1)") != std::string::npos; }));
        const std::size_t after = run.Capture.Frames();
        run.Play.Type("L");
        ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > after + song1.size() / 2 + RATE; }));
        EXPECT_NE(StatusLines(run.Play.Output).back().find("/endless"), std::string::npos);
        EXPECT_NE(StatusLines(run.Play.Output).back().find(" loop"), std::string::npos);
        run.Play.Type("q");
        ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
        EXPECT_EQ(run.Play.Status, 0) << Err();
        std::size_t cut = 0;
        while (!ContinuesWith(run.Capture.Floats, cut, std::vector<float>(song1.begin(), song1.begin() + 2 * RATE)) &&
               cut < after + RATE)
            cut++;
        EXPECT_LT(cut, after + RATE) << "subsong 1 from its start";
        EXPECT_TRUE(ContinuesWith(run.Capture.Floats, cut, song1));
        EXPECT_GT(run.Capture.Frames(), cut + song1.size() / 2) << "L: on past its end";
    }
}

// m and a channel's number mute channels past the digit keys, ! unmutes all.
TEST_F(PlaySession, AnyChannelCanBeMutedByNumberAndAllUnmuted)
{
    ModWriterSong wide;
    wide.Channels = 16;
    wide.Tag = "16CH";
    wide.Sample(1).Data = RampSample(64);
    wide.Sample(1).LoopLength = 32;
    for (int c = 0; c < 16; c++)
        wide.Cell(0, 0, c) = {1, 300, 0, 0};
    const std::vector<std::uint8_t> bytes = WriteMod(wide);
    const std::string path = Dir / "wide.mod";
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    Session run(Dir, {"--loops", "3", path}, Env);
    const auto meters = [&] {
        const std::string line = StatusLines(run.Play.Output).empty() ? "" : StatusLines(run.Play.Output).back();
        const std::size_t open = line.find('[');
        return open == std::string::npos ? std::string() : line.substr(open + 1, 16);
    };
    ASSERT_TRUE(run.Until([&] { return meters().size() == 16 && meters().find('.') == std::string::npos; }))
        << meters() << "\n" << run.Play.Output.substr(run.Play.Output.size() > 400 ? run.Play.Output.size() - 400 : 0);
    run.Play.Type("m12");
    ASSERT_TRUE(run.Until([&] { return meters() == "###########x####"; })) << meters();
    run.Play.Type("m3\r2");
    ASSERT_TRUE(run.Until([&] { return meters() == "#xx########x####"; })) << meters() << " (m3 Enter, then 2)";
    run.Play.Type("!");
    ASSERT_TRUE(run.Until([&] { return meters() == "################"; })) << meters();
    run.Play.Type("q");
    ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
}

// The reader of standard output gone: quarnel-play ends quietly, as a
// pipe's writer does, while it plays and without waiting for the next line.
TEST_F(PlaySession, AClosedStandardOutputEndsItQuietly)
{
    CaptureFifo capture(Dir / "capture");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(open((Dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        close(out[0]);
        ExecProgram({BinaryPath("quarnel-play"), "--rate", "24000", "--loops", "100", A}, Env);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    EXPECT_EQ(line, "Playing: first tune (12:48)");
    const auto start = std::chrono::steady_clock::now();
    std::size_t taken = 0;
    while (capture.Frames() < REALRATE / 4) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        taken += capture.Pump(static_cast<std::size_t>(s * REALBYTES) - taken);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(out[0]);
    const std::size_t atClose = capture.Frames();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        taken += capture.Pump(static_cast<std::size_t>(s * REALBYTES) - taken);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_LT(capture.Frames(), atClose + REALRATE) << "still playing a second after its output closed";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
    EXPECT_EQ(Err(), "");
}

// A device that fails while it plays (here the reader of the capture goes):
// the status line is cleared and one line says what happened.
TEST_F(PlaySession, ADeviceFailingMidPlayIsOneLineAfterTheStatusLineIsCleared)
{
    Session run(Dir, {A}, Env);
    ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > KEYFRAMES && !StatusLines(run.Play.Output).empty(); }));
    close(run.Capture.Fd);
    run.Capture.Fd = -1;
    ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
    EXPECT_EQ(run.Play.Status, 1);
    EXPECT_EQ(Err(), "quarnel-play: " + A + ": the audio device failed: Input/output error\n");
    const std::string& out = run.Play.Output;
    const std::size_t clear = out.rfind("\r\x1b[K");
    ASSERT_NE(clear, std::string::npos);
    EXPECT_GT(clear, out.rfind("\rpos ")) << "the status line is cleared last";
    EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
}

// How it meets terminals: every status line inside 80 columns, keys from the
// terminal when standard input is none, no escape sequence where TERM is
// dumb, and its texts in the locale's character set.
TEST_F(PlaySession, MeetsEveryTerminal)
{
    {
        PtyStart narrow;
        narrow.Columns = 80;
        Session run(Dir, {"--gain", "-12", A}, Env, narrow);
        ASSERT_TRUE(run.Until([&] { return StatusLines(run.Play.Output).size() >= 3; }));
        run.Play.Type("q");
        ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
        for (const std::string& line : StatusLines(run.Play.Output)) {
            EXPECT_LE(line.size(), 79u) << line;
            EXPECT_NE(line.find("pat 00 row "), std::string::npos) << line;
            EXPECT_NE(line.find("LED off (dark) -12 dB"), std::string::npos) << line;
        }
        const std::string& out = run.Play.Output;
        const std::size_t last = out.rfind("\rpos ");
        EXPECT_EQ(out.find("\r\x1b[K", last), std::string::npos) << "the last status line stays";
        EXPECT_NE(out.find("\r\n", last), std::string::npos);
    }
    {
        PtyStart noInput;
        noInput.NoInput = true;
        Session run(Dir, {A}, Env, noInput);
        ASSERT_TRUE(run.Until([&] { return run.Capture.Frames() > KEYFRAMES && InKeyMode(run.Play); }));
        run.Play.Type("q");
        ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
        EXPECT_EQ(run.Play.Status, 0);
        EXPECT_LT(run.Capture.Frames(), 3 * RATE) << "q read from the terminal";
        EXPECT_TRUE(SameTerminalSettings(run.Before, run.Play.Settings()));
    }
    ModWriterSong latin;
    latin.Title = "Caf\xe9";
    latin.Sample(1).Data = RampSample(64);
    latin.Cell(0, 0, 0) = {1, 300, 0, 0};
    const std::vector<std::uint8_t> bytes = WriteMod(latin);
    const std::string named = Dir / "caf\xc3\xa9 \xe2\x99\xab.mod";
    WriteFile(named, std::string(bytes.begin(), bytes.end()));
    for (const bool dumb : {false, true}) {
        SCOPED_TRACE(dumb ? "dumb ASCII" : "xterm UTF-8");
        std::vector<std::pair<std::string, std::string>> env = {
            {"ALSA_CONFIG_PATH", Dir / "asound.conf"}, {"TERM", dumb ? "dumb" : "xterm"}, {"LC_ALL", dumb ? "C" : "C.UTF-8"}};
        Session run(Dir, {named}, env);
        ASSERT_TRUE(run.Until([&] { return StatusLines(run.Play.Output).size() >= 2; })) << run.Play.Output;
        run.Play.Type("q");
        ASSERT_TRUE(run.Until([&] { return run.Play.Ended(); }));
        const std::string& out = run.Play.Output;
        EXPECT_EQ(out.find('\x1b') == std::string::npos, dumb) << out;
        EXPECT_NE(out.find(dumb ? "caf? ?.mod" : "caf\xc3\xa9 \xe2\x99\xab.mod"), std::string::npos) << out;
        EXPECT_NE(out.find(dumb ? "Title:    Caf?\r\n" : "Title:    Caf\xc3\xa9\r\n"), std::string::npos) << out;
    }
}

// File names in quarnel-play's messages: UTF-8 as it is, other bytes as
// U+FFFD, control characters as '?'; and its device options.
TEST_F(PlaySession, NamesAndDevicesInOneLineEach)
{
    const std::string dir = Dir.Path;
    const std::vector<std::string> names = {dir + "/caf\xc3\xa9 \xe2\x99\xab.mod", dir + "/caf\xe9.mod",
                                            dir + "/esc\x1b[2J.mod"};
    const std::vector<std::string> shown = {names[0], dir + "/caf\xef\xbf\xbd.mod", dir + "/esc?[2J.mod"};
    std::vector<std::string> argv = {BinaryPath("quarnel-play")};
    argv.insert(argv.end(), names.begin(), names.end());
    const RunResult r = RunProgram(argv, Env);
    EXPECT_EQ(r.Status, 1);
    std::string expected;
    for (const std::string& s : shown)
        expected += "quarnel-play: " + s + ": No such file or directory\n";
    EXPECT_EQ(r.Err, expected);

    const RunResult list = RunProgram({BinaryPath("quarnel-play"), "--list-devices"}, Env);
    EXPECT_EQ(list.Status, 0);
    EXPECT_NE(list.Out.find("* "), std::string::npos) << "the default is marked: " << list.Out;
    EXPECT_NE(list.Out.find(" default ("), std::string::npos) << list.Out;
    const RunResult chosen = RunProgram({BinaryPath("quarnel-play"), "--device", "default", A}, Env);
    EXPECT_EQ(chosen.Status, 0) << chosen.Err;
    EXPECT_TRUE(Floats(ReadFile(Dir / "capture")) == Rendered(A));
    const RunResult unknown = RunProgram({BinaryPath("quarnel-play"), "--device", "no such card", A}, Env);
    EXPECT_EQ(unknown.Status, 1);
    EXPECT_EQ(unknown.Err, "quarnel-play: --device no such card: no output device has that name; see --list-devices\n");

    WriteFile(Dir / "none.conf", AlsaNoDeviceConfig());
    const RunResult none = RunProgram({BinaryPath("quarnel-play"), A}, {{"ALSA_CONFIG_PATH", Dir / "none.conf"}});
    EXPECT_EQ(none.Status, 1);
    EXPECT_EQ(none.Err, "quarnel-play: no audio output device found; see --list-devices\n");
}

}  // namespace
