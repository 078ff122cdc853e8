/*
 * Moves the program's own error lines to a private copy of standard error, so that descriptor 2
 * can be silenced without losing them. Until that copy exists, ReportStream gives plain stderr;
 * when making it fails, descriptor 2 stays as it was.
 */
#include "app/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <portaudio.h>

static std::FILE* report = nullptr;

std::FILE* ReportStream() { return report ? report : stderr; }

void MuteLibraryChatter()
{
    std::fflush(stderr);
    const int keep = dup(STDERR_FILENO);
    if (keep < 0)
        return;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        close(keep);
        return;
    }
    // dup does not carry the close-on-exec flag over, so the copy needs it set separately.
    fcntl(keep, F_SETFD, FD_CLOEXEC);
    report = fdopen(keep, "w");
    if (!report) {
        close(keep);
        close(null);
        return;
    }
    setvbuf(report, nullptr, _IONBF, 0);
    dup2(null, STDERR_FILENO);
    close(null);
}

void error(int code)
{
    std::FILE* out = ReportStream();
    std::fprintf(out, "An error occured while using the portaudio stream\n");
    std::fprintf(out, "Error number: %d\n", code);
    std::fprintf(out, "Error message: %s\n", Pa_GetErrorText(code));
    if (code == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        std::fprintf(out, "Host API error = #%ld, hostApiType = %d\n", info->errorCode, info->hostApiType);
        std::fprintf(out, "Host API error = %s\n", info->errorText);
    }
    Pa_Terminate();
    std::exit(1);
}
