#include "app/closeout.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Output a program writes at once fits: --help, --info --json.
constexpr std::size_t OUTBUFFER = 1 << 16;

char outBuffer[OUTBUFFER];
const char* name = "";
std::FILE* (*linesStream)() = nullptr;

// Closes a stream; false when a write to it failed or its close did, with
// the close's error in errno (0 when an earlier write failed and its reason
// is gone). A stream that was never open and was never written to passes.
bool Closed(std::FILE* stream)
{
    const bool pending = __fpending(stream) != 0;
    const bool failedBefore = std::ferror(stream) != 0;
    errno = 0;
    const bool failed = std::fclose(stream) != 0;
    if (!failed)
        errno = 0;
    return !failedBefore && !(failed && (pending || errno != EBADF));
}

void CheckAtExit()
{
    std::FILE* lines = linesStream ? linesStream() : stderr;
    bool ok = Closed(stdout);
    if (!ok) {
        const int reason = errno;
        std::fprintf(lines, "%s: cannot write standard output%s%s\n", name, reason ? ": " : "",
                     reason ? std::strerror(reason) : "");
    }
    if (lines != stderr && !Closed(lines))
        ok = false;
    if (!Closed(stderr))
        ok = false;
    if (!ok)
        _exit(1);
}

}  // namespace

void CheckOutputAtExit(const char* program, std::FILE* (*lines)())
{
    name = program;
    linesStream = lines;
    if (!isatty(STDOUT_FILENO))
        setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    std::atexit(CheckAtExit);
}
