// The one report for PortAudio failures, and where the program's own error
// lines go while the audio library's chatter is kept off the terminal.
#pragma once

#include <cstdio>

// The program's standard error. While PortAudio runs, file descriptor 2 is
// pointed at /dev/null so that its host APIs' probing messages stay off the
// terminal; this stream still reaches the user's standard error.
std::FILE* ReportStream();
// Points descriptor 2 at /dev/null, keeping the user's standard error for ReportStream.
void MuteLibraryChatter();

// Writes the report for a PortAudio error code, terminates PortAudio and exits with status 1.
[[noreturn]] void error(int code);
