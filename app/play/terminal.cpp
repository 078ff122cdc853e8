#include "app/play/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t DEFAULTWIDTH = 80;
const char SHOWCURSOR[] = "\x1b[?25h";
const char HIDECURSOR[] = "\x1b[?25l";

// Every signal whose default action ends the process and that a handler
// can catch; the program ends by it, with the terminal given back first.
const int ENDINGSIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL};

// Written by the main thread before the handlers exist, read by them after.
int keyFd = -1;
termios saved;
termios raw;
bool haveSaved = false;
bool cursorHidden = false;
bool outputTerminal = false;
volatile sig_atomic_t restored = 1;   // 0 while the terminal is in key mode
volatile sig_atomic_t ending = 0;
volatile sig_atomic_t continued = 0;

void Put(const char* text, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, text, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

// A terminal setting changed from the background would stop the program
// (SIGTTOU), and a key read from there too (SIGTTIN).
bool Foreground() { return keyFd >= 0 && tcgetpgrp(keyFd) == getpgrp(); }

void Reenter()
{
    if (haveSaved && Foreground())
        tcsetattr(keyFd, TCSANOW, &raw);
    if (cursorHidden)
        Put(HIDECURSOR, sizeof HIDECURSOR - 1);
    restored = 0;
}

// Leaves the status line where it stands and puts the shell's prompt, or
// whatever follows, on a line of its own.
void LeaveLine()
{
    if (outputTerminal)
        Put("\n", 1);
}

void Handle(int sig, void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void Raise(int sig)
{
    Handle(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    raise(sig);
    // The signal is blocked inside its own handler: let it act now.
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
}

void OnEnd(int sig)
{
    ending = sig;
    RestoreTerminal();
    LeaveLine();
    Raise(sig);
    _exit(128 + sig);
}

// Ctrl-Z: the terminal given back, then the stop itself; the handler goes on
// here once the program is continued.
void OnStop(int sig)
{
    const int keep = errno;
    RestoreTerminal();
    LeaveLine();
    Raise(sig);
    Handle(sig, OnStop);
    errno = keep;
}

void OnContinue(int)
{
    const int keep = errno;
    Reenter();
    continued = 1;
    errno = keep;
}

}  // namespace

void RestoreTerminal()
{
    if (restored)
        return;
    restored = 1;
    if (haveSaved && Foreground())
        tcsetattr(keyFd, TCSANOW, &saved);
    if (cursorHidden)
        Put(SHOWCURSOR, sizeof SHOWCURSOR - 1);
}

bool TerminalTakesEscapes()
{
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
}

bool EnterKeyMode(bool hideCursor)
{
    for (int sig : ENDINGSIGNALS)
        Handle(sig, OnEnd);
    outputTerminal = isatty(STDOUT_FILENO);
    keyFd = isatty(STDIN_FILENO) ? STDIN_FILENO : open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (keyFd >= 0 && !isatty(keyFd)) {
        close(keyFd);
        keyFd = -1;
    }
    haveSaved = keyFd >= 0 && tcgetattr(keyFd, &saved) == 0;
    cursorHidden = hideCursor && TerminalTakesEscapes();
    if (!haveSaved && !cursorHidden)
        return false;
    std::atexit(RestoreTerminal);
    if (haveSaved) {
        raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
    }
    Handle(SIGTSTP, OnStop);
    Handle(SIGCONT, OnContinue);
    Reenter();
    return haveSaved;
}

int EndingSignal() { return ending; }

void EndBySignal(int sig)
{
    RestoreTerminal();
    Handle(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

bool TakeContinued()
{
    if (!continued)
        return false;
    continued = 0;
    return true;
}

long ReadInput(unsigned char* bytes, std::size_t cap, int timeoutMs)
{
    if (keyFd < 0 || !Foreground()) {
        if (timeoutMs > 0)
            poll(nullptr, 0, timeoutMs);
        return 0;
    }
    pollfd p = {keyFd, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready <= 0)
        return 0;
    const ssize_t n = read(keyFd, bytes, cap);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN ? 0 : -1;
    return n == 0 ? -1 : static_cast<long>(n);
}

std::size_t TerminalWidth()
{
    winsize w = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0)
        return w.ws_col;
    return DEFAULTWIDTH;
}

bool OutputClosed()
{
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return false;
    pollfd p = {STDOUT_FILENO, POLLOUT, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}
