// What the output is: the kind of file, chosen by its name, and the sample
// format inside it.
#pragma once

#include <cstdint>
#include <string>

#include <quarnel/quarnel.h>

enum class Container { Wav, Flac, Raw, Stdout };
enum class SampleFormat { Default, F32, S16, S24 };

struct OutputTarget {
    Container Kind;
    SampleFormat Format;  // never Default once resolved
    std::string Path;     // the file to write; empty for standard output
    int Rate = QUARNEL_DEFAULT_RATE;   // frames per second the file says it holds
};

// Parses "f32", "s16" or "s24".
bool ParseSampleFormat(const std::string& text, SampleFormat& format);
const char* SampleFormatName(SampleFormat format);
bool IsInteger(SampleFormat format);
// The bytes of one sample in a file; raw and float files hold 4.
int BytesPerSample(SampleFormat format);

// The container from the path's extension (.wav, .flac, .raw, in any case) or
// "-", with the sample format it holds by default or the one asked for; false
// with the reason in error when the name or the pairing does not work.
bool ResolveOutput(const std::string& path, SampleFormat asked, OutputTarget& target, std::string& error);

// The module's base name with extension (".wav" unless told) in place of its
// ".mod" suffix or its Amiga-style "mod." prefix (or its last extension), in
// the current directory.
std::string DefaultOutputName(const std::string& modulePath, const std::string& extension = ".wav");

// The most frames the target can hold: a WAV file's sizes are 32-bit.
std::int64_t MaxFrames(const OutputTarget& target);
