/*
 * Carries rendered stereo floats to a descriptor, through libsndfile for WAV and FLAC or as they
 * lie in memory for raw output. Open settles which by setting File or leaving it null, and Write
 * follows that. libsndfile never gets the descriptor itself: its callbacks work on the sink's
 * Position and Length, and its writes end in Put just as raw ones do. A WriteError recorded there
 * stays and fails any later Write or Close. Close has the headers finished first, then reads them
 * back and compares them with Frames and Length.
 */
#include "app/render/soundsink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


constexpr int CHANNELCOUNT = 2;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "raw output is the player's floats as they lie in memory");

// What a finished file's headers must say, read back before it is published.
constexpr std::int64_t RIFFHEADERBYTES = 12;     // "RIFF", the size of the rest, "WAVE"
constexpr std::int64_t CHUNKHEADERBYTES = 8;     // a chunk's name and size
constexpr int FLACHEADERBYTES = 26;              // "fLaC", a block header, STREAMINFO up to its sample count
constexpr int FLACSTREAMINFO = 0;                // the block type
constexpr int FLACSTREAMINFOBYTES = 34;
constexpr int FLACCOUNTAT = 18;                  // the 64 bits ending in the 36-bit sample count
constexpr int FLACCOUNTBITS = 36;

static int SndfileFormat(const OutputTarget& target)
{
    const int container = target.Kind == Container::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    switch (target.Format) {
    case SampleFormat::S16: return container | SF_FORMAT_PCM_16;
    case SampleFormat::S24: return container | SF_FORMAT_PCM_24;
    default: return container | SF_FORMAT_FLOAT;
    }
}

// Goes on after short writes and interrupting signals until count bytes are out or a write fails.
// A result of 0 sets no errno, so it is recorded as EIO to keep WriteError nonzero. A return below
// count means a failure, and Position has then moved only by what was written.
std::int64_t SoundSink::Put(const void* bytes, std::int64_t count)
{
    const char* p = static_cast<const char*>(bytes);
    std::int64_t done = 0;
    while (done < count) {
        const std::size_t left = static_cast<std::size_t>(count - done);
        // A pipe has no offsets, so standard output takes plain writes in order; a file is written
        // at Position, whatever the descriptor's own offset.
        const ssize_t n = Seekable ? pwrite(Fd, p + done, left, Position + done) : write(Fd, p + done, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (WriteError == 0)
                WriteError = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    Position += done;
    // Rewriting a header near the start moves Position back, and Length must not shrink with it.
    Length = std::max(Length, Position);
    return done;
}

// libsndfile's view of the file: every read, write and seek lands here.
static SoundSink& Of(void* sink) { return *static_cast<SoundSink*>(sink); }

static sf_count_t VirtualLength(void* sink) { return Of(sink).Length; }

// Only moves Position, since reads and writes pass their own offset. With a Length of 100, -20
// from SEEK_END gives 80, while -120 is refused and leaves Position as it was.
static sf_count_t VirtualSeek(sf_count_t offset, int whence, void* sink)
{
    SoundSink& s = Of(sink);
    const std::int64_t base = whence == SEEK_CUR ? s.Position : whence == SEEK_END ? s.Length : 0;
    if (base + offset < 0)
        return -1;
    s.Position = base + offset;
    return s.Position;
}

static sf_count_t VirtualRead(void* to, sf_count_t count, void* sink)
{
    SoundSink& s = Of(sink);
    const ssize_t n = pread(s.Fd, to, static_cast<std::size_t>(count), s.Position);
    // A read error looks like the end of the file here and leaves WriteError alone.
    if (n <= 0)
        return 0;
    s.Position += n;
    return n;
}

static sf_count_t VirtualWrite(const void* bytes, sf_count_t count, void* sink) { return Of(sink).Put(bytes, count); }

static sf_count_t VirtualTell(void* sink) { return Of(sink).Position; }

static SF_VIRTUAL_IO virtualFile = {VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};

bool SoundSink::Open(const OutputTarget& target, int fd, const std::string& name, std::string& error)
{
    Target = target;
    Name = name;
    Fd = fd;
    Seekable = target.Kind != Container::Stdout;
    if (target.Kind == Container::Raw || target.Kind == Container::Stdout)
        return true;
    SF_INFO info{};
    info.samplerate = target.Rate;
    info.channels = CHANNELCOUNT;
    info.format = SndfileFormat(target);
    File = sf_open_virtual(&virtualFile, SFM_WRITE, &info, this);
    if (!File) {
        error = "cannot write " + name + ": " + (WriteError ? std::strerror(WriteError) : sf_strerror(nullptr));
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
    const std::int64_t bytes = static_cast<std::int64_t>(frames) * CHANNELCOUNT * sizeof(float);
    const bool written = File ? sf_writef_float(File, samples, frames) == frames : Put(samples, bytes) == bytes;
    // libsndfile can report a full count although an earlier write of its own failed, so
    // WriteError has to be clear too. Frames grows only on success, because Close measures the
    // file against it.
    if (written && WriteError == 0) {
        Frames += frames;
        return true;
    }
    // The system's own words for a failed write, rather than the library's wrapping of them.
    error = "cannot write " + Name + ": " + (WriteError ? std::strerror(WriteError) : sf_strerror(File));
    return false;
}

static std::uint32_t Little32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

static std::uint64_t Big64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | p[i];
    return v;
}

static bool ReadAt(int fd, unsigned char* to, std::int64_t count, std::int64_t at)
{
    return pread(fd, to, static_cast<std::size_t>(count), at) == count;
}

// The RIFF size covers the whole file and the data chunk every frame.
static bool WavComplete(const SoundSink& s)
{
    unsigned char head[RIFFHEADERBYTES];
    // The RIFF size leaves out the 8 bytes of its own name and size: a file of 4044 bytes says
    // 4036.
    if (!ReadAt(s.Fd, head, RIFFHEADERBYTES, 0) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0 || Little32(head + 4) != s.Length - CHUNKHEADERBYTES)
        return false;
    const std::int64_t dataBytes = s.Frames * CHANNELCOUNT * BytesPerSample(s.Target.Format);
    // Other chunks may stand before the data. One of 5 bytes at 12 puts the next at 12 + 8 + 5 + 1
    // = 26.
    for (std::int64_t at = RIFFHEADERBYTES; at + CHUNKHEADERBYTES <= s.Length;) {
        unsigned char chunk[CHUNKHEADERBYTES];
        if (!ReadAt(s.Fd, chunk, CHUNKHEADERBYTES, at))
            return false;
        // Kept in 64 bits, so that a size near 4 GB cannot wrap the position around.
        const std::int64_t size = Little32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0)
            return size == dataBytes && at + CHUNKHEADERBYTES + size <= s.Length;
        // Chunks are padded to an even size.
        at += CHUNKHEADERBYTES + size + (size & 1);
    }
    return false;
}

// The stream header, rewritten when the file is closed, counts every frame.
static bool FlacComplete(const SoundSink& s)
{
    unsigned char head[FLACHEADERBYTES];
    // The top bit of the block type byte flags the last metadata block, so it is masked off.
    if (!ReadAt(s.Fd, head, FLACHEADERBYTES, 0) || std::memcmp(head, "fLaC", 4) != 0 ||
        (head[4] & 0x7F) != FLACSTREAMINFO || (head[5] << 16 | head[6] << 8 | head[7]) != FLACSTREAMINFOBYTES)
        return false;
    // The upper 28 of these 64 bits hold the sample rate, channels and sample size, which the mask
    // drops.
    const std::uint64_t count = Big64(head + FLACCOUNTAT) & ((1ULL << FLACCOUNTBITS) - 1);
    return count == static_cast<std::uint64_t>(s.Frames);
}

// sf_close writes the last data and the final headers through Put, so WriteError and the file can
// be judged only after it. File is cleared at once, which lets Abandon follow without closing
// twice. Standard output cannot be read back and is done after the error check.
bool SoundSink::Close(std::string& error)
{
    int err = 0;
    if (File)
        err = sf_close(File);
    File = nullptr;
    if (WriteError != 0 || err != 0) {
        error = "cannot write " + Name + ": " + (WriteError ? std::strerror(WriteError) : sf_error_number(err));
        return false;
    }
    if (!Seekable)
        return true;
    struct stat st;
    if (fstat(Fd, &st) != 0) {
        error = "cannot write " + Name + ": " + std::strerror(errno);
        return false;
    }
    const bool complete = st.st_size == Length &&
                          (Target.Kind == Container::Wav    ? WavComplete(*this)
                           : Target.Kind == Container::Flac ? FlacComplete(*this)
                                                            : Length == Frames * CHANNELCOUNT * std::int64_t{sizeof(float)});
    if (!complete) {
        error = "cannot write " + Name + ": the finished file does not hold every frame";
        return false;
    }
    return true;
}

// Closing may still write through Put, so this must run while Fd is open; the result no longer
// matters.
void SoundSink::Abandon()
{
    if (File)
        sf_close(File);
    File = nullptr;
}
