#include "app/play/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr std::size_t DEFAULTWIDTH = 80;
constexpr int INTERRUPTSTATUS = 130;
const char SHOWCURSOR[] = "\x1b[?25h";
const char HIDECURSOR[] = "\x1b[?25l";

// Written by the main thread before the handlers exist, read by them after.
termios saved;
termios raw;
bool haveSaved = false;
bool cursorHidden = false;
volatile sig_atomic_t restored = 1;   // 0 while the terminal is in key mode
volatile sig_atomic_t interrupted = 0;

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

// Back into key mode after a stop (Ctrl-Z, then fg).
void Reenter()
{
    if (haveSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (cursorHidden)
        Put(HIDECURSOR, sizeof HIDECURSOR - 1);
    restored = 0;
}

void OnInterrupt(int)
{
    if (interrupted) {
        // A second Ctrl-C: the first was not acted on, so end here.
        RestoreTerminal();
        _exit(INTERRUPTSTATUS);
    }
    interrupted = 1;
    RestoreTerminal();
}

// Signals that end the program: the terminal first, then the signal's own end.
void OnEnd(int sig)
{
    const int keep = errno;
    RestoreTerminal();
    Put("\n", 1);
    signal(sig, SIG_DFL);
    raise(sig);
    errno = keep;
}

void OnStop(int)
{
    const int keep = errno;
    RestoreTerminal();
    Put("\n", 1);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Here again after SIGCONT.
    signal(SIGTSTP, OnStop);
    Reenter();
    errno = keep;
}

void Handle(int sig, void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void RestoreTerminal()
{
    if (restored)
        return;
    restored = 1;
    if (haveSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (cursorHidden)
        Put(SHOWCURSOR, sizeof SHOWCURSOR - 1);
}

bool EnterKeyMode(bool hideCursor)
{
    Handle(SIGINT, OnInterrupt);
    Handle(SIGTERM, OnEnd);
    Handle(SIGHUP, OnEnd);
    Handle(SIGQUIT, OnEnd);
    haveSaved = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    cursorHidden = hideCursor && isatty(STDOUT_FILENO);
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
    Reenter();
    return haveSaved;
}

bool Interrupted() { return interrupted != 0; }

long ReadInput(unsigned char* bytes, std::size_t cap, int timeoutMs)
{
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready <= 0)
        return 0;
    const ssize_t n = read(STDIN_FILENO, bytes, cap);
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
