// Where the rendered frames go: a WAV or FLAC file through libsndfile, or raw
// little-endian floats on a file descriptor (a .raw file or standard output).
#pragma once

#include <string>

#include <sndfile.h>

#include "app/render/outputformat.h"

struct SoundSink {
    SNDFILE* File = nullptr;   // WAV and FLAC
    int Fd = -1;               // written directly when File is null
    std::string Name;          // for error lines

    // fd stays the caller's to close.
    bool Open(const OutputTarget& target, int fd, const std::string& name, std::string& error);
    // Writes frames stereo frames. Integer formats clip beyond full scale.
    bool Write(const float* samples, int frames, std::string& error);
    // Completes the file's headers.
    bool Close(std::string& error);
    // Lets go of a file that failed; it is removed anyway.
    void Abandon();
};
