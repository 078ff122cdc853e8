// Running a real program on a pseudo-terminal, as a user at a terminal would,
// with what it plays captured through a FIFO that the test reads at its own
// pace: the program cannot play ahead of the test by more than the pipe and
// its own buffers hold.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/test_support.h"

// How a PtyProgram is started.
struct PtyStart {
    unsigned short Columns = 100;
    // Started as a shell starts a job: in a process group of its own in the
    // foreground of the terminal, under a stand-in shell that leads the
    // session and ends as the program ends (by its signal too). Only such a
    // program can be stopped from its terminal (Ctrl-Z): a stop is dropped
    // for a process group with no parent in its session.
    bool AsJob = false;
    // Standard input from /dev/null, the terminal still the controlling one.
    bool NoInput = false;
};

// A program whose standard input and output are a terminal of the test's;
// its standard error goes to a file.
struct PtyProgram {
    pid_t Pid = -1;
    pid_t Job = -1;          // the program itself: Pid, or the job under the stand-in shell
    int Master = -1;
    int Slave = -1;          // kept open, so that the terminal's settings can be read after the end
    std::string Output;      // everything the program wrote to the terminal so far
    int Status = -1;         // exit status (128 + signal) once it ended
    int Signal = 0;          // the signal that ended it; 0 when it exited
    termios Initial = {};    // the terminal's settings before the program could change them

    PtyProgram(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& errPath, PtyStart start = {})
    {
        winsize size = {};
        size.ws_row = 24;
        size.ws_col = start.Columns;
        int jobPipe[2] = {-1, -1};
        if (openpty(&Master, &Slave, nullptr, nullptr, &size) != 0 || pipe(jobPipe) != 0)
            return;
        tcgetattr(Slave, &Initial);
        Pid = fork();
        if (Pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setsid();
            ioctl(Slave, TIOCSCTTY, 0);
            // The signals that end the program dump no core here.
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            close(Master);
            close(jobPipe[0]);
            const auto become = [&] {
                const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(start.NoInput ? open("/dev/null", O_RDONLY) : Slave, 0);
                dup2(Slave, 1);
                dup2(e, 2);
                close(jobPipe[1]);
                ExecProgram(argv, env);
            };
            if (!start.AsJob)
                become();
            const pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(Slave, getpid());
                signal(SIGTTOU, SIG_DFL);
                become();
            }
            setpgid(job, job);
            (void)!write(jobPipe[1], &job, sizeof job);
            close(jobPipe[1]);
            int status = 0;
            while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFSIGNALED(status)) {
                signal(WTERMSIG(status), SIG_DFL);
                kill(getpid(), WTERMSIG(status));
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
        }
        close(jobPipe[1]);
        Job = Pid;
        if (start.AsJob && read(jobPipe[0], &Job, sizeof Job) != static_cast<ssize_t>(sizeof Job))
            Job = -1;
        close(jobPipe[0]);
        fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyProgram()
    {
        if (Pid > 0 && Status < 0) {
            if (Job > 0 && Job != Pid)
                kill(Job, SIGKILL);
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (Master >= 0)
            close(Master);
        if (Slave >= 0)
            close(Slave);
    }

    // Takes what the program has written, and notes its end.
    void Pump()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(Master, buf, sizeof buf);
            if (n <= 0)
                break;
            Output.append(buf, static_cast<std::size_t>(n));
        }
        int status = 0;
        if (Status < 0 && waitpid(Pid, &status, WNOHANG) == Pid) {
            Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
    }
    bool Ended() const { return Status >= 0; }
    // The program is stopped (by Ctrl-Z or SIGSTOP), as /proc tells.
    bool Stopped() const
    {
        const std::string stat = ReadFile("/proc/" + std::to_string(Job) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    void Type(const std::string& keys) { (void)!write(Master, keys.data(), keys.size()); }
    termios Settings() const
    {
        termios t = {};
        tcgetattr(Slave, &t);
        return t;
    }
};

inline bool SameTerminalSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The reading end of a FIFO that ALSA's file plugin writes the played floats
// into. Opened before the program starts, so that the plugin's opens never
// wait; the pipe is made as small as Linux allows.
struct CaptureFifo {
    int Fd = -1;
    std::vector<float> Floats;   // every whole float read so far
    std::string Partial;         // bytes of a float not yet complete

    explicit CaptureFifo(const std::string& path)
    {
        mkfifo(path.c_str(), 0600);
        Fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (Fd >= 0)
            fcntl(Fd, F_SETPIPE_SZ, 4096);
    }
    ~CaptureFifo()
    {
        if (Fd >= 0)
            close(Fd);
    }

    // Reads at most maxBytes of what is there; the bytes read.
    std::size_t Pump(std::size_t maxBytes)
    {
        char buf[4096];
        std::size_t done = 0;
        while (done < maxBytes) {
            const ssize_t n = read(Fd, buf, std::min(sizeof buf, maxBytes - done));
            if (n <= 0)
                break;
            Partial.append(buf, static_cast<std::size_t>(n));
            done += static_cast<std::size_t>(n);
        }
        const std::size_t whole = Partial.size() / sizeof(float);
        if (whole > 0) {
            const std::size_t at = Floats.size();
            Floats.resize(at + whole);
            std::memcpy(Floats.data() + at, Partial.data(), whole * sizeof(float));
            Partial.erase(0, whole * sizeof(float));
        }
        return done;
    }
    std::size_t Frames() const { return Floats.size() / 2; }
    std::size_t Bytes() const { return Floats.size() * sizeof(float) + Partial.size(); }
};

// Runs pump until done() holds; false when it has not after a long guard
// time (a hung program, not a slow one). pump is called about every
// millisecond.
inline bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < guard) {
        pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
