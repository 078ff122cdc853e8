// The renderer's files against what users and systems do to them: a disk that
// fills up at the very end, the module named as its own output, signals
// ignored or fatal, the longest legal names. Each case runs in both ways the
// program makes its file: unnamed, and under a short hidden name where the
// system has no unnamed files (brought about here by hiding the program's
// /proc/self/fd behind an empty mount in a mount namespace of its own).
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

const std::string RENDER = BinaryPath("quarnel-render");
const std::string UNSHARE = "/usr/bin/unshare";
constexpr long PAGEBYTES = 4096;  // a tmpfs counts its size in pages

enum class Form { Unnamed, Named };
const Form FORMS[] = {Form::Unnamed, Form::Named};
const char* FormName(Form form) { return form == Form::Unnamed ? "unnamed" : "named"; }

// Private mounts need the right to make a mount namespace (root, here).
bool MountsAllowed()
{
    static const bool allowed = RunProgram({UNSHARE, "-m", "/bin/true"}).Status == 0;
    return allowed;
}
#define REQUIRE_MOUNTS()                                                                        \
    if (!MountsAllowed())                                                                       \
    GTEST_SKIP() << "unshare -m is not allowed here: a private tmpfs cannot be mounted"

std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char ch : s)
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// What makes the named form: an empty directory over the program's own fds
// in /proc, in the mount namespace it runs in.
const std::string HIDEOWNFDS = "mount -t tmpfs -o size=4k none /proc/$$/fd && ";

// The command line that runs the renderer with args in the given form, after
// the shell commands in prelude; the process id stays the renderer's.
std::vector<std::string> Launch(Form form, const std::vector<std::string>& args, const std::string& prelude = "")
{
    std::vector<std::string> argv;
    if (form == Form::Named)
        argv = {UNSHARE, "-m"};
    const std::string script = "ulimit -c 0; " + prelude + (form == Form::Named ? HIDEOWNFDS : "") + "exec \"$@\"";
    for (const std::string& a : {std::string("/bin/sh"), std::string("-c"), script, std::string("sh"), RENDER})
        argv.push_back(a);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The same as one shell command, for scripts that already run in a namespace.
std::string LaunchCommand(Form form, const std::vector<std::string>& args)
{
    std::string command = form == Form::Named ? "/bin/sh -c " + Quoted(HIDEOWNFDS + "exec \"$@\"") + " sh " : "";
    command += Quoted(RENDER);
    for (const std::string& a : args)
        command += " " + Quoted(a);
    return command;
}

// Waits until the program has a file open in dir, that is until it renders
// into its output, and returns where /proc says that file is ("DIR/#INODE
// (deleted)" for an unnamed file); "" when the program ended first. Asked
// for the named form, it waits past the unnamed file that the program opens
// first and closes once it finds that /proc does not lead back to it.
std::string WaitUntilWriting(pid_t pid, const std::string& dir, bool named = false)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return "";
        for (const std::string& fd : Listing(fds)) {
            char link[PATH_MAX + 64];
            const ssize_t n = readlink((fds + "/" + fd).c_str(), link, sizeof link);
            const std::string target = n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
            const bool unnamed = target.find(" (deleted)") != std::string::npos;
            if (target.rfind(dir + "/", 0) == 0 && target != dir + "/song.mod" && !(named && unnamed))
                return target;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The file a running render writes shows the form asked for; the temporary
// name is short whatever the output's name.
void ExpectForm(Form form, const std::string& file, const std::string& dir)
{
    if (form == Form::Unnamed) {
        EXPECT_EQ(file.rfind(dir + "/#", 0), 0u) << file;
        EXPECT_NE(file.find(" (deleted)"), std::string::npos) << file;
    } else {
        EXPECT_EQ(file.rfind(dir + "/.quarnel-", 0), 0u) << file;
        EXPECT_EQ(file.size(), dir.size() + 16) << file;
    }
}

struct Started {
    pid_t Pid;
    TempDir Logs;  // standard output and error, outside the directory watched
    std::string Out() const { return ReadFile(Logs / "out"); }
    std::string Err() const { return ReadFile(Logs / "err"); }
};

void Start(Started& s, const std::vector<std::string>& argv)
{
    s.Pid = StartProgram(argv, {}, "/dev/null", s.Logs / "out", s.Logs / "err");
}

}  // namespace

// A disk that fills while the last bytes are written, inside libsndfile's
// close for FLAC, must fail the rendering: one line, status 1, no file.
TEST(RenderRobust, ADiskFullAtTheEndFailsAndLeavesNoFile)
{
    REQUIRE_MOUNTS();
    const struct {
        const char* Name;
        const char* Format;
    } outputs[] = {{"out.flac", "s24"}, {"out.flac", "s16"}, {"out.wav", "s16"}, {"out.wav", "f32"}, {"out.raw", "f32"}};
    for (const auto& o : outputs) {
        TempDir dir;
        WriteTune(dir / "song.mod");
        const std::vector<std::string> args = {"--seconds", "1", "--format", o.Format, dir / "song.mod"};
        std::vector<std::string> whole = args;
        whole.push_back(dir / o.Name);
        ASSERT_EQ(RunProgram(Launch(Form::Unnamed, whole)).Status, 0);
        struct stat st;
        ASSERT_EQ(stat((dir / o.Name).c_str(), &st), 0);
        // The largest filesystem that does not take the whole file.
        const long room = (st.st_size - 1) / PAGEBYTES * PAGEBYTES;
        mkdir((dir / "full").c_str(), 0755);
        for (Form form : FORMS) {
            std::vector<std::string> cut = args;
            cut.push_back(dir / ("full/" + std::string(o.Name)));
            const RunResult r = RunProgram(
                {UNSHARE, "-m", "/bin/sh", "-c",
                 "mount -t tmpfs -o size=" + std::to_string(room) + " none " + Quoted(dir / "full") + " && " +
                     LaunchCommand(form, cut) + "; echo status $?; ls -A " + Quoted(dir / "full")});
            const std::string what = std::string(o.Name) + " " + o.Format + ", " + FormName(form);
            EXPECT_EQ(r.Out, "status 1\n") << what;
            EXPECT_EQ(r.Err, "quarnel-render: cannot write " + cut.back() + ": No space left on device\n")
                << what;
        }
    }
}

// Whatever names lead to it, the module is never the output, with or
// without --force: one line, status 1, the module as it was.
TEST(RenderRobust, TheModuleIsNeverItsOwnOutput)
{
    const struct {
        const char* Setup;    // shell commands in the directory holding song.mod
        const char* Args;     // the renderer's arguments there
        const char* Line;     // the error line after "quarnel-render: "
        const char* Module;   // the file that must stay as it was
    } cases[] = {
        {"cp song.mod song.wav", "--force song.wav", "song.wav is the module itself; name another output", "song.wav"},
        {"cp song.mod song.wav", "song.wav", "song.wav is the module itself; name another output", "song.wav"},
        {"cp song.mod x.raw", "--force ./x.raw x.raw", "x.raw is the module itself; name another output", "x.raw"},
        {"cp song.mod x.raw", "x.raw ./x.raw", "./x.raw is the module itself; name another output", "x.raw"},
        {"ln song.mod link.flac", "--force song.mod link.flac", "link.flac is the module itself; name another output", "song.mod"},
        {"ln -s song.mod link.wav", "--force song.mod link.wav", "link.wav is the module itself; name another output", "song.mod"},
        {":", "--force song.mod - 1<>song.mod", "standard output is the module itself; name another output", "song.mod"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteTune(dir / "song.mod");
        const std::string module = ReadFile(dir / "song.mod");
        const RunResult r = RunProgram({"/bin/sh", "-c", "cd " + Quoted(dir.Path) + " && " + c.Setup +
                                                             " && exec " + Quoted(RENDER) + " --frames 4800 " + c.Args});
        EXPECT_EQ(r.Status, 1) << c.Args;
        EXPECT_EQ(r.Err, std::string("quarnel-render: ") + c.Line + "\n") << c.Args;
        EXPECT_TRUE(ReadFile(dir / c.Module) == module) << c.Args << ": the module was changed";
    }
}

// A signal the caller ignored (nohup, a shell's background job) stays
// ignored: the rendering goes on to its end and publishes its file.
TEST(RenderRobust, IgnoredSignalsDoNotStopTheRendering)
{
    constexpr long FRAMES = 48000 * 60;
    const struct {
        const char* Wrapper;  // runs the program with the signal ignored
        int Signal;
    } cases[] = {{"/usr/bin/nohup", SIGHUP}, {"trap '' INT QUIT; ", SIGINT}, {"trap '' INT QUIT; ", SIGQUIT}};
    for (const auto& c : cases) {
        TempDir dir;
        WriteTune(dir / "song.mod");
        const std::vector<std::string> args = {"--frames", std::to_string(FRAMES), dir / "song.mod", dir / "out.raw"};
        std::vector<std::string> argv;
        if (c.Wrapper[0] == '/') {
            argv = {c.Wrapper, RENDER};
            argv.insert(argv.end(), args.begin(), args.end());
        } else {
            argv = Launch(Form::Unnamed, args, c.Wrapper);
        }
        Started s;
        Start(s, argv);
        ASSERT_NE(WaitUntilWriting(s.Pid, dir.Path), "") << strsignal(c.Signal) << ": the rendering ended early";
        kill(s.Pid, c.Signal);
        EXPECT_EQ(WaitProgram(s.Pid), 0) << strsignal(c.Signal);
        EXPECT_EQ(s.Err(), "") << strsignal(c.Signal);
        struct stat st;
        ASSERT_EQ(stat((dir / "out.raw").c_str(), &st), 0) << strsignal(c.Signal);
        EXPECT_EQ(st.st_size, FRAMES * 8) << strsignal(c.Signal);
    }
}

// A fatal signal ends the program with its own status and leaves nothing in
// the directory; an unnamed file goes even with SIGKILL.
TEST(RenderRobust, AFatalSignalLeavesNoFile)
{
    REQUIRE_MOUNTS();
    const int sent[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGUSR1,
                        SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN};
    for (Form form : FORMS) {
        std::vector<int> signals(std::begin(sent), std::end(sent));
        if (form == Form::Unnamed)
            signals.push_back(SIGKILL);
        for (int sig : signals) {
            TempDir dir;
            WriteTune(dir / "song.mod");
            Started s;
            Start(s, Launch(form, {"--seconds", "900", dir / "song.mod", dir / "out.wav"}));
            const std::string file = WaitUntilWriting(s.Pid, dir.Path, form == Form::Named);
            ASSERT_NE(file, "") << strsignal(sig) << ", " << FormName(form) << ": " << s.Err();
            ExpectForm(form, file, dir.Path);
            kill(s.Pid, sig);
            EXPECT_EQ(WaitProgram(s.Pid), 128 + sig) << strsignal(sig) << ", " << FormName(form);
            EXPECT_EQ(Listing(dir.Path), std::set<std::string>{"song.mod"}) << strsignal(sig) << ", " << FormName(form);
        }
    }
}

// A file size limit sends SIGXFSZ when the limit is reached; the program dies
// of it and leaves no file. With the signal ignored, the failing write is
// one error line and status 1.
TEST(RenderRobust, AFileSizeLimitLeavesNoFile)
{
    REQUIRE_MOUNTS();
    for (Form form : FORMS) {
        for (const bool ignored : {false, true}) {
            TempDir dir;
            WriteTune(dir / "song.mod");
            const std::string prelude = std::string(ignored ? "trap '' XFSZ; " : "") + "ulimit -f 64; ";
            const RunResult r = RunProgram(Launch(form, {"--seconds", "4", dir / "song.mod", dir / "out.wav"}, prelude));
            EXPECT_EQ(r.Status, ignored ? 1 : 128 + SIGXFSZ) << FormName(form);
            EXPECT_EQ(r.Err, ignored ? "quarnel-render: cannot write " + (dir / "out.wav") + ": File too large\n" : "")
                << FormName(form);
            EXPECT_EQ(Listing(dir.Path), std::set<std::string>{"song.mod"}) << FormName(form);
        }
    }
}

// A reader that goes away ends the program through SIGPIPE as usual; with
// SIGPIPE ignored, the failed write is one line and status 1.
TEST(RenderRobust, AClosedPipeEndsTheRendering)
{
    TempDir dir;
    WriteTune(dir / "song.mod");
    for (const bool ignored : {false, true}) {
        const RunResult r = RunProgram(
            {"/bin/sh", "-c",
             std::string(ignored ? "trap '' PIPE; " : "") + "{ " + Quoted(RENDER) + " --seconds 60 " +
                 Quoted(dir / "song.mod") + " -; echo $? > " + Quoted(dir / "status") + "; } | head -c 100 > /dev/null"});
        EXPECT_EQ(ReadFile(dir / "status"), ignored ? "1\n" : std::to_string(128 + SIGPIPE) + "\n");
        EXPECT_EQ(r.Err, ignored ? "quarnel-render: cannot write standard output: Broken pipe\n" : "");
    }
}

// Every name the filesystem allows can be written, also over an existing
// file; a longer one is refused before any rendering.
TEST(RenderRobust, TheLongestLegalNamesAreWritten)
{
    REQUIRE_MOUNTS();
    constexpr long FRAMES = 4800;
    for (Form form : FORMS) {
        for (const std::size_t length : {248u, 251u, 255u}) {
            for (const bool existing : {false, true}) {
                TempDir dir;
                WriteTune(dir / "song.mod");
                const std::string name = std::string(length - 4, 'n') + ".raw";
                if (existing)
                    WriteFile(dir / name, "old");
                const RunResult r = RunProgram(
                    Launch(form, {"--force", "--frames", std::to_string(FRAMES), dir / "song.mod", dir / name}));
                EXPECT_EQ(r.Status, 0) << length << ", " << FormName(form) << ": " << r.Err;
                EXPECT_EQ(ReadFile(dir / name).size(), static_cast<std::size_t>(FRAMES * 8)) << length;
                EXPECT_EQ(Listing(dir.Path), (std::set<std::string>{"song.mod", name})) << length;
            }
        }
        TempDir dir;
        WriteTune(dir / "song.mod");
        const std::string name = std::string(252, 'n') + ".raw";
        const RunResult r = RunProgram(Launch(form, {"--frames", "4800", dir / "song.mod", dir / name}));
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "quarnel-render: cannot create " + (dir / name) + ": File name too long\n");
        EXPECT_EQ(Listing(dir.Path), std::set<std::string>{"song.mod"});
    }
}

// A batch has a file pending for each module it renders at once; a fatal
// signal removes every one of them.
TEST(RenderRobust, AFatalSignalDuringABatchLeavesNoFile)
{
    REQUIRE_MOUNTS();
    for (Form form : FORMS) {
        for (int sig : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ", " + FormName(form));
            TempDir dir;
            const std::string out = dir / "out";
            mkdir(out.c_str(), 0755);
            std::vector<std::string> args = {"--output-dir", out, "--jobs", "3", "--seconds", "900", "--type", "raw"};
            for (const char* name : {"one.mod", "two.mod", "three.mod"}) {
                WriteTune(dir / name);
                args.push_back(dir / name);
            }
            Started s;
            Start(s, Launch(form, args));
            // Every job's file is open, under its temporary name in the named form.
            std::size_t pending = 0;
            while (pending < 3) {
                siginfo_t info{};
                ASSERT_FALSE(waitid(P_PID, static_cast<id_t>(s.Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                             info.si_pid == s.Pid)
                    << s.Err();
                pending = 0;
                if (form == Form::Named) {
                    for (const std::string& name : Listing(out))
                        pending += name.rfind(".quarnel-", 0) == 0;
                } else {
                    for (const std::string& fd : Listing("/proc/" + std::to_string(s.Pid) + "/fd")) {
                        char link[PATH_MAX + 64];
                        const ssize_t n =
                            readlink(("/proc/" + std::to_string(s.Pid) + "/fd/" + fd).c_str(), link, sizeof link);
                        pending += n > 0 && std::string(link, static_cast<std::size_t>(n)).rfind(out + "/#", 0) == 0;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(s.Pid, sig);
            EXPECT_EQ(WaitProgram(s.Pid), 128 + sig);
            EXPECT_EQ(Listing(out), std::set<std::string>{});
        }
    }
}

// The clean-up is airtight: a batch of one-frame renders, several at once,
// killed at random moments, never leaves a temporary file, whether the files
// are new or overwrite earlier ones; what it leaves is only whole outputs.
TEST(RenderRobust, ABatchKilledAtAnyMomentLeavesNoTemporaryFile)
{
    REQUIRE_MOUNTS();
    constexpr int MODULES = 300, KILLS = 100;
    TempDir dir;
    WriteTune(dir / "0.mod");
    std::vector<std::string> args = {"--force", "--jobs", "8", "--frames", "1", "--type", "raw",
                                      "--output-dir", dir / "out"};
    for (int i = 0; i < MODULES; i++) {
        const std::string name = dir / (std::to_string(i) + ".mod");
        if (i > 0) {
            ASSERT_EQ(link((dir / "0.mod").c_str(), name.c_str()), 0);
        }
        args.push_back(name);
    }
    std::mt19937 random(30);
    for (Form form : FORMS) {
        SCOPED_TRACE(FormName(form));
        mkdir((dir / "out").c_str(), 0755);
        // How long a whole batch takes here, for the moments to fall within it.
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(RunProgram(Launch(form, args)).Status, 0);
        const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
        for (int k = 0; k < KILLS; k++) {
            Started s;
            Start(s, Launch(form, args));
            std::this_thread::sleep_for(std::chrono::microseconds(random() % whole.count()));
            const int sig = k % 2 ? SIGINT : SIGTERM;
            kill(s.Pid, sig);
            const int status = WaitProgram(s.Pid);
            EXPECT_TRUE(status == 128 + sig || status == 0) << status << ": " << s.Err();
            for (const std::string& name : Listing(dir / "out")) {
                EXPECT_NE(name[0], '.') << "kill " << k << " left " << name;
                EXPECT_EQ(ReadFile(dir / ("out/" + name)).size(), 8u) << name;
            }
        }
        std::system(("rm -rf " + Quoted(dir / "out")).c_str());
    }
}

// Ctrl-C while a program waits for a FIFO's bytes ends it as Ctrl-C does,
// without a line on the interrupted read.
TEST(RenderRobust, CtrlCWhileReadingAFifoEndsWithoutALine)
{
    for (const char* program : {"quarnel-render", "quarnel-play"}) {
        TempDir dir;
        const std::string fifo = dir / "song.mod";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // A writer that never writes: the program's read waits.
        const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        Started s;
        std::vector<std::string> argv = {BinaryPath(program), fifo};
        if (std::string(program) == "quarnel-render")
            argv.push_back(dir / "out.wav");
        Start(s, argv);
        for (bool open = false; !open; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            const std::string fds = "/proc/" + std::to_string(s.Pid) + "/fd";
            for (const std::string& fd : Listing(fds)) {
                char link[PATH_MAX];
                const ssize_t n = readlink((fds + "/" + fd).c_str(), link, sizeof link);
                open = open || (n > 0 && std::string(link, static_cast<std::size_t>(n)) == fifo);
            }
        }
        kill(s.Pid, SIGINT);
        EXPECT_EQ(WaitProgram(s.Pid), 128 + SIGINT) << program;
        EXPECT_EQ(s.Err(), "") << program;
        close(writer);
    }
}
