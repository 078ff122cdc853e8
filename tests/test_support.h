// Running the real programs from tests: child processes with captured output,
// an ALSA set-up without a sound card, and real modules from Debian's archive.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct RunResult {
    int Status;        // exit status, or 128 + signal
    std::string Out;   // everything written to standard output
    std::string Err;   // everything written to standard error
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh directory under TMPDIR, removed by its destructor.
struct TempDir {
    std::string Path;
    TempDir()
    {
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/quarnel-test-XXXXXX";
        Path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir()
    {
        if (!Path.empty())
            std::system(("rm -rf '" + Path + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return Path + "/" + name; }
};

// The names in a directory, without "." and "..".
inline std::set<std::string> Listing(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

inline std::string BinaryPath(const std::string& name) { return std::string(QUARNEL_BINARY_DIR) + "/" + name; }

// An ALSA configuration whose default device writes everything played, as raw
// interleaved samples, into captureFile (a path, or "|command").
inline std::string AlsaCaptureConfig(const std::string& captureFile)
{
    return "pcm.capture_null { type null }\n"
           "pcm.!default {\n"
           "  type file\n"
           "  slave.pcm \"capture_null\"\n"
           "  file \"" + captureFile + "\"\n"
           "  format \"raw\"\n"
           "}\n";
}

// An ALSA configuration whose only device cannot open: PortAudio finds no default output.
inline std::string AlsaNoDeviceConfig() { return "pcm.!default { type hw card 99 }\n"; }

// The path of a real module from one of Debian's game data packages, fetched
// once into a cache; empty when the archive cannot be reached.
inline std::string RealModule(const std::string& package, const std::string& pathInPackage)
{
    const std::string cmd = std::string("'") + QUARNEL_SOURCE_DIR + "/scripts/fetch-module.sh' '" + package + "' '" +
                            pathInPackage + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return std::string();
    std::string path;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p))
        path += buf;
    if (pclose(p) != 0)
        return std::string();
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

// In a child process: adds env to the environment and becomes argv[0] with
// the given arguments; exits with 127 when it cannot.
[[noreturn]] inline void ExecProgram(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env)
{
    for (const auto& kv : env)
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Starts argv[0] with the given arguments, extra environment and standard
// input file, and returns at once with its process id; standard output and
// error go to the files outPath and errPath.
inline pid_t StartProgram(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::string& stdinPath, const std::string& outPath, const std::string& errPath)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // A test that dies (say, at its time limit) takes the program with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // No controlling terminal: a program that reads keys from /dev/tty
        // must not take those of whoever runs the tests.
        setsid();
        // The program starts as from an interactive shell, whatever the test
        // runner ignored or blocked (a background job ignores SIGINT).
        for (int sig = 1; sig < NSIG; sig++)
            if (sig != SIGKILL && sig != SIGSTOP)
                signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int in = open(stdinPath.c_str(), O_RDONLY);
        const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0)
            _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        ExecProgram(argv, env);
    }
    return pid;
}

// Waits for a process started by StartProgram: its exit status, or 128 + signal.
inline int WaitProgram(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs argv[0] to its end with stdin from stdinPath (default /dev/null);
// stdout and stderr are captured through files.
inline RunResult RunProgram(const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env = {},
                            const std::string& stdinPath = "/dev/null")
{
    TempDir dir;
    const std::string out = dir / "out", err = dir / "err";
    const int code = WaitProgram(StartProgram(argv, env, stdinPath, out, err));
    return {code, ReadFile(out), ReadFile(err)};
}

// The first frames stereo float frames that quarnel writes to the default
// device, as raw bytes, captured through ALSA; quarnel is ended by the
// closed pipe once they are captured.
inline std::string PlayedByQuarnel(const std::string& module, long frames)
{
    constexpr long FRAMEBYTES = 2 * sizeof(float);
    TempDir dir;
    const std::string capture = dir / "played.raw";
    WriteFile(dir / "asound.conf",
              AlsaCaptureConfig("|head -c " + std::to_string(frames * FRAMEBYTES) + " > '" + capture + "'"));
    RunProgram({std::string(QUARNEL_BINARY_DIR) + "/quarnel", module}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
    return ReadFile(capture);
}

// Creates a FIFO at path and writes bytes into it from a thread of its own, as
// a shell pipe would feed a program. The writer waits for a reader without
// blocking in open, so a program that never opens the FIFO cannot hang the
// test, and SIGPIPE is blocked in that thread, so a reader that stops early
// only ends the writing. Finish (or the destructor) once the reader is done.
struct FifoFeeder {
    std::string Path;
    std::atomic<bool> Stop{false};
    std::thread Writer;

    FifoFeeder(const std::string& path, std::string bytes) : Path(path)
    {
        mkfifo(Path.c_str(), 0600);
        Writer = std::thread([this, data = std::move(bytes)] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            int fd = -1;
            while (fd < 0 && !Stop) {
                fd = open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (fd < 0)
                return;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            std::size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = write(fd, data.data() + done, data.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    void Finish()
    {
        Stop = true;
        if (Writer.joinable())
            Writer.join();
    }
    ~FifoFeeder() { Finish(); }
};
