// Where the rendered frames go: a WAV or FLAC file through libsndfile, or raw
// little-endian floats on a file descriptor (a .raw file or standard output).
// Every byte goes through Put, so that no short or failed write, not even one
// libsndfile makes while it closes a file, goes unseen.
#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

#include "app/render/outputformat.h"

struct SoundSink {
    SNDFILE* File = nullptr;   // WAV and FLAC
    int Fd = -1;               // where the bytes go; libsndfile's writes too
    bool Seekable = false;     // a file rather than standard output
    OutputTarget Target{};     // what the file holds
    std::string Name;          // for error lines
    std::int64_t Position = 0; // libsndfile's position in the file, bytes
    std::int64_t Length = 0;   // bytes in the file as written
    std::int64_t Frames = 0;   // frames handed over
    int WriteError = 0;        // errno of the first write that failed; 0 while every one went through

    // fd stays the caller's to close. The sink must stay where it is while open.
    bool Open(const OutputTarget& target, int fd, const std::string& name, std::string& error);
    // Writes frames stereo frames. Integer formats clip beyond full scale.
    bool Write(const float* samples, int frames, std::string& error);
    // Completes the file's headers and checks that the file holds them and
    // every frame.
    bool Close(std::string& error);
    // Lets go of a file that failed; it is removed anyway.
    void Abandon();

    // Writes count bytes at the position (in order on standard output).
    std::int64_t Put(const void* bytes, std::int64_t count);
};
