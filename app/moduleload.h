// Reading a module file and opening it through the library, the one way
// for every program, with the same notes and refusals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <quarnel/quarnel.h>

struct ModuleLoad {
    const char* FailedCall;  // "fopen", "stat" or "fread" when the read failed; null on success
    int Errno;               // the error of the failed call
    long Bytes;              // bytes stored in the image
    bool Cut;                // the file held more than the image; only its start was read
};

// Stores the file's bytes from image[0] on, at most QUARNEL_MAX_MODULE_BYTES of them; the
// rest of the image is left as it is (zero in a fresh image). Regular files
// are read up to their size, anything else (a pipe) up to its end.
ModuleLoad LoadModule(const char* path, std::uint8_t* image);

// A line for the user, without the program's name.
using SayLine = std::function<void(const std::string& line)>;

// Opens the module read by load from bytes (path names it to the user). On
// failure returns null with the line that tells why in error; the notes on
// how it was read (cut, unpacked past the limit, an unknown tag) go to say,
// with doing ("playing", "rendering") for what the program does with it.
quarnel_module* OpenLoadedModule(const std::string& path, const std::uint8_t* bytes, const ModuleLoad& load,
                                 const quarnel_settings& settings, const char* doing, const SayLine& say,
                                 std::string& error);

// Reads the file at path and opens it as OpenLoadedModule does; a file that
// cannot be read gives "cannot read PATH: REASON".
quarnel_module* OpenModuleFile(const std::string& path, const quarnel_settings& settings, const char* doing,
                               const SayLine& say, std::string& error);
