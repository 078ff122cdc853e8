#include "app/render/soundsink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paula/rates.h"

constexpr int CHANNELCOUNT = 2;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "raw output is the player's floats as they lie in memory");

static int SndfileFormat(const OutputTarget& target)
{
    const int container = target.Kind == Container::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    switch (target.Format) {
    case SampleFormat::S16: return container | SF_FORMAT_PCM_16;
    case SampleFormat::S24: return container | SF_FORMAT_PCM_24;
    default: return container | SF_FORMAT_FLOAT;
    }
}

bool SoundSink::Open(const OutputTarget& target, int fd, const std::string& name, std::string& error)
{
    Name = name;
    Fd = fd;
    if (target.Kind == Container::Raw || target.Kind == Container::Stdout)
        return true;
    SF_INFO info{};
    info.samplerate = target.Rate;
    info.channels = CHANNELCOUNT;
    info.format = SndfileFormat(target);
    File = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!File) {
        error = "cannot write " + name + ": " + sf_strerror(nullptr);
        return false;
    }
    // Without this, libsndfile wraps floats beyond full scale around.
    sf_command(File, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The peak chunk carries the time of writing; without it the same module
    // always gives the same file.
    sf_command(File, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool SoundSink::Write(const float* samples, int frames, std::string& error)
{
    if (File) {
        errno = 0;
        if (sf_writef_float(File, samples, frames) == frames)
            return true;
        // The system's own words for a failed write, rather than the library's wrapping of them.
        const int cause = errno;
        error = "cannot write " + Name + ": " +
                (sf_error(File) == SF_ERR_SYSTEM && cause != 0 ? std::strerror(cause) : sf_strerror(File));
        return false;
    }
    const char* bytes = reinterpret_cast<const char*>(samples);
    std::size_t left = static_cast<std::size_t>(frames) * CHANNELCOUNT * sizeof(float);
    while (left > 0) {
        const ssize_t n = write(Fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + Name + ": " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SoundSink::Close(std::string& error)
{
    if (!File)
        return true;
    const int err = sf_close(File);
    File = nullptr;
    if (err == 0)
        return true;
    error = "cannot write " + Name + ": " + sf_error_number(err);
    return false;
}

void SoundSink::Abandon()
{
    if (File)
        sf_close(File);
    File = nullptr;
}
