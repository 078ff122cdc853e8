/*
 * Settles which container and sample format an output gets and how many frames it can hold.
 * ResolveOutput takes the container and its usual format from the path's ending, then accepts or
 * refuses the format asked for; MaxFrames works from the resulting target. DefaultOutputName makes
 * an output name from the module's path. Only names are examined, and no file is opened.
 */
#include "app/render/outputformat.h"

#include <cctype>

constexpr int CHANNELCOUNT = 2;
// A RIFF file counts its bytes in 32 bits; the headers take a few hundred.
constexpr std::int64_t WAVDATABYTES = 0xFFFFFFFFLL - 4096;
// FLAC counts samples per channel in 36 bits.
constexpr std::int64_t FLACFRAMES = (1LL << 36) - 1;

static std::string Lower(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

static bool EndsWith(const std::string& s, const std::string& tail)
{
    // Sizes are unsigned, so a string shorter than the tail must be ruled out before subtracting.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool ParseSampleFormat(const std::string& text, SampleFormat& format)
{
    if (text == "f32")
        format = SampleFormat::F32;
    else if (text == "s16")
        format = SampleFormat::S16;
    else if (text == "s24")
        format = SampleFormat::S24;
    else
        return false;
    return true;
}

const char* SampleFormatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::S16: return "s16";
    case SampleFormat::S24: return "s24";
    default: return "f32";
    }
}

bool IsInteger(SampleFormat format) { return format == SampleFormat::S16 || format == SampleFormat::S24; }

int BytesPerSample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::S16: return 2;
    case SampleFormat::S24: return 3;
    default: return 4;
    }
}

bool ResolveOutput(const std::string& path, SampleFormat asked, OutputTarget& target, std::string& error)
{
    // Lower case serves only the comparison; target keeps the path as given, so Song.WAV stays
    // Song.WAV.
    const std::string name = Lower(path);
    if (path == "-")
        target = {Container::Stdout, SampleFormat::F32, std::string()};
    else if (EndsWith(name, ".wav"))
        target = {Container::Wav, SampleFormat::F32, path};
    else if (EndsWith(name, ".flac"))
        target = {Container::Flac, SampleFormat::S24, path};
    else if (EndsWith(name, ".raw"))
        target = {Container::Raw, SampleFormat::F32, path};
    else {
        error = path + ": unknown output format; name it .wav, .flac or .raw, or - for standard output";
        return false;
    }
    // Naming the container's usual format is accepted everywhere, so f32 passes for .raw. In the
    // switch below FLAC therefore meets only s16 or f32.
    if (asked == SampleFormat::Default || asked == target.Format)
        return true;
    switch (target.Kind) {
    case Container::Wav:
        target.Format = asked;
        return true;
    case Container::Flac:
        if (asked == SampleFormat::S16) {
            target.Format = asked;
            return true;
        }
        error = "FLAC holds no float samples; use --format s16 or s24 with " + path;
        return false;
    default:
        error = std::string("raw output is 32-bit float only; --format ") + SampleFormatName(asked) +
                " needs a .wav or .flac file";
        return false;
    }
}

std::string DefaultOutputName(const std::string& modulePath, const std::string& extension)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    std::string base = modulePath.substr(modulePath.find_last_of('/') + 1);
    const std::string name = Lower(base);
    // Song.MOD becomes Song, mod.intro becomes intro and tune.xm becomes tune. The length and
    // position tests keep a cut from emptying the base: .mod stays whole and gives .mod.wav.
    if (EndsWith(name, ".mod") && base.size() > 4)
        base.resize(base.size() - 4);
    else if (name.compare(0, 4, "mod.") == 0 && base.size() > 4)
        base.erase(0, 4);
    else if (base.find_last_of('.') != std::string::npos && base.find_last_of('.') > 0)
        base.resize(base.find_last_of('.'));
    return base + extension;
}

std::int64_t MaxFrames(const OutputTarget& target)
{
    switch (target.Kind) {
    // The division drops a partial frame: for f32 at 8 bytes a frame, 4294963199 bytes hold
    // 536870399 frames.
    case Container::Wav: return WAVDATABYTES / (CHANNELCOUNT * BytesPerSample(target.Format));
    case Container::Flac: return FLACFRAMES;
    default: return INT64_MAX;
    }
}
