#include "app/render/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/moduleload.h"
#include "app/render/outputfile.h"
#include "app/render/progress.h"
#include "app/render/soundsink.h"
#include "app/soundoptions.h"

namespace {

// Frames asked of the library per request, at the least.
constexpr int CHUNKFRAMES = 32768;
// Segments per thread in one request, so that the threads have work to share.
constexpr int SEGMENTSPERTHREAD = 4;
// The first request: a reader on a pipe hears sound after one short render on
// this thread instead of after a whole request's work on all of them.
constexpr int FIRSTFRAMES = 2048;

// The library's refusal of bytes that are no module, which a file's name goes in front of.
const char NOTAMODULE[] = "not a MOD module";

// Refuses early what the end would refuse: an existing file without --force,
// and a directory in any case.
bool OutputFree(const std::string& path, bool force, std::string& error)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode))
        error = path + " is a directory";
    else if (!force)
        error = path + " exists; use --force to overwrite it";
    return error.empty();
}

// The output must never replace the module file it is made from, whatever
// names lead to it (the default name, "./x" and "x", links).
bool IsTheModule(const std::string& module, const OutputTarget& target)
{
    struct stat in, out;
    if (stat(module.c_str(), &in) != 0 || !S_ISREG(in.st_mode))
        return false;
    const int got = target.Kind == Container::Stdout ? fstat(STDOUT_FILENO, &out) : stat(target.Path.c_str(), &out);
    return got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// A tag in a note: printable as it is, anything else (and the quotes around
// it) as \xNN.
std::string QuotedTag(const char* tag)
{
    static const char HEX[] = "0123456789abcdef";
    std::string shown;
    for (const char* c = tag; *c; c++) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u >= 0x20 && u < 0x7F && *c != '"' && *c != '\\') {
            shown += *c;
        } else {
            shown += "\\x";
            shown += HEX[u >> 4];
            shown += HEX[u & 15];
        }
    }
    return "\"" + shown + "\"";
}

}  // namespace

std::string SecondsText(std::int64_t frames, int rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(frames) / rate);
    return text;
}

std::string ClippingText(const ClipTally& clips, float gainDb)
{
    char text[200];
    const double db = 20.0 * std::log10(clips.SafeGain());
    // On top of the gain already given, rounded down to what --gain reads.
    const double total = std::max(std::floor((gainDb + db) * 100.0) / 100.0, double{MINGAINDB});
    std::snprintf(text, sizeof text,
                  "%lld samples clipped (peak %.3f); a gain of %.3f (%.2f dB) would avoid it: --gain %.2f",
                  static_cast<long long>(clips.Clipped), static_cast<double>(clips.Peak), clips.SafeGain(), db, total);
    return text;
}

quarnel_module* OpenModuleFile(const std::string& path, const quarnel_settings& settings, const SayLine& say,
                               std::string& error)
{
    // Every byte the library may take; what lies past the file is never read.
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[QUARNEL_MAX_MODULE_BYTES]);
    const ModuleLoad load = LoadModule(path.c_str(), bytes.get());
    if (load.FailedCall) {
        error = "cannot read " + path + ": " + std::strerror(load.Errno);
        return nullptr;
    }
    // Said of the file, where the library speaks of bytes.
    if (load.Bytes == 0) {
        error = path + " is " + NOTAMODULE + " (it is empty)";
        return nullptr;
    }
    char reason[256] = "";
    quarnel_module* m =
        quarnel_open(bytes.get(), static_cast<std::size_t>(load.Bytes), &settings, reason, sizeof reason);
    if (!m) {
        error = path + (std::strncmp(reason, NOTAMODULE, sizeof NOTAMODULE - 1) == 0 ? " is " : ": ") + reason;
        return nullptr;
    }
    // Told only of a module: bytes that are none (/dev/zero) get their one line.
    if (load.Cut)
        say(path + " is larger than 4 MiB; rendering its first " + std::to_string(QUARNEL_MAX_MODULE_BYTES) + " bytes");
    const int notes = quarnel_notes(m);
    if (notes & QUARNEL_NOTE_UNPACKED_CUT)
        say(path + " unpacks to more than 4 MiB; rendering its first " + std::to_string(QUARNEL_MAX_MODULE_BYTES) +
            " bytes");
    if (notes & QUARNEL_NOTE_UNKNOWN_TAG)
        say(path + " has the unknown tag " + QuotedTag(quarnel_format_tag(m)) + "; playing it as four channels");
    if (notes & QUARNEL_NOTE_SAMPLES_MISSING)
        say(path + ": the last " + std::to_string(quarnel_missing_sample_bytes(m)) +
            " sample bytes are missing; they play as silence");
    return m;
}

namespace {

// The module and the output file, given up whichever way the rendering ends.
struct Resources {
    quarnel_module* Module = nullptr;
    PendingFile File;
    SoundSink Sink;

    ~Resources()
    {
        Sink.Abandon();
        Discard(File);
        quarnel_close(Module);
    }
};

}  // namespace

RenderOutcome RenderModule(const RenderJob& job, const SayLine& say)
{
    RenderOutcome outcome;
    std::string& error = outcome.Error;
    OutputTarget target;
    if (!ResolveOutput(job.Output, job.Format, target, error))
        return outcome;
    const int rate = job.Settings.rate;
    target.Rate = rate;
    outcome.Rate = rate;
    const bool toFile = target.Kind != Container::Stdout;

    Resources r;
    quarnel_settings settings = job.Settings;
    // An exact length renders on past the song's end.
    if (job.Frames > 0)
        settings.loops = 0;
    r.Module = OpenModuleFile(job.Module, settings, say, error);
    if (!r.Module)
        return outcome;

    if (IsTheModule(job.Module, target)) {
        error = (toFile ? target.Path : std::string("standard output")) + " is the module itself; name another output";
        return outcome;
    }
    if (toFile && !OutputFree(target.Path, job.Force, error))
        return outcome;
    if (!toFile && isatty(STDOUT_FILENO) && !job.Force) {
        error = "standard output is a terminal; redirect it, or give --force to write raw floats there";
        return outcome;
    }

    const std::int64_t length = job.Frames > 0 ? job.Frames : quarnel_total_frames(r.Module);
    if (length > MaxFrames(target)) {
        error = std::to_string(length) + " frames are more than a WAV file of " + SampleFormatName(target.Format) +
                " samples holds (" + std::to_string(MaxFrames(target)) + "); write .flac or .raw, or render less";
        return outcome;
    }

    if (toFile && !CreatePending(target.Path, r.File, error))
        return outcome;
    if (!r.Sink.Open(target, toFile ? r.File.Fd : STDOUT_FILENO, toFile ? target.Path : "standard output", error))
        return outcome;

    const int chunk = std::max(CHUNKFRAMES, SEGMENTSPERTHREAD * QUARNEL_THREAD_SEGMENT_FRAMES * job.Settings.threads);
    std::vector<float> buffer(2 * static_cast<std::size_t>(chunk));
    ProgressBar bar;
    bar.Rate = rate;
    bar.Begin(length, job.Progress);
    const bool clipping = IsInteger(target.Format);
    for (std::int64_t done = 0; done < length;) {
        const std::int64_t ask = done == 0 ? std::min(FIRSTFRAMES, chunk) : chunk;
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(ask, length - done));
        const int frames = static_cast<int>(quarnel_render(r.Module, buffer.data(), want));
        if (frames == 0)
            break;  // the library's length is the rendering's; never met
        if (clipping)
            outcome.Clips.Add(buffer.data(), 2 * frames);
        if (!r.Sink.Write(buffer.data(), frames, error)) {
            bar.End(done);
            return outcome;
        }
        done += frames;
        bar.Update(done);
    }
    bar.End(length);

    if (!r.Sink.Close(error))
        return outcome;
    if (toFile && !Publish(r.File, job.Force, error))
        return outcome;
    if (job.Frames == 0 && quarnel_total_capped(r.Module) && !job.Quiet)
        say("the song did not come back to a row it had played within " +
            SecondsText(QUARNEL_MAX_PLAYTHROUGH_FRAMES * std::int64_t{rate} / OUTRATE, rate) +
            " seconds; the rendering stops there");
    outcome.Frames = r.Sink.Frames;
    outcome.Ok = true;
    return outcome;
}
