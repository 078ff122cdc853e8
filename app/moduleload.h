// Reading a module file into the fixed image.
#pragma once

#include <cstdint>

struct ModuleLoad {
    const char* FailedCall;  // "fopen", "stat" or "fread" when the read failed; null on success
    int Errno;               // the error of the failed call
    long Bytes;              // bytes stored in the image
    bool Cut;                // the file held more than the image; only its start was read
};

// Stores the file's bytes from image[0] on, at most IMAGESIZE of them; the
// rest of the image is left as it is (zero in a fresh image). Regular files
// are read up to their size, anything else (a pipe) up to its end.
ModuleLoad LoadModule(const char* path, std::uint8_t* image);
