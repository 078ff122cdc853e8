#include "app/render/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/moduleload.h"
#include "app/render/outputfile.h"
#include "app/render/progress.h"
#include "app/render/soundsink.h"
#include "app/soundoptions.h"
#include "util/signals.h"

namespace {

// Frames asked of the library per request, at the least.
constexpr int CHUNKFRAMES = 32768;
// Segments per thread in one request, so that the threads have work to share:
// each request starts its threads one segment after another and ends with the
// slowest, which costs less the more segments it has. Two buffers of them take
// 3 MB per thread.
constexpr int SEGMENTSPERTHREAD = 8;
// The first request: a reader on a pipe hears sound after one short render on
// this thread instead of after a whole request's work on all of them.
constexpr int FIRSTFRAMES = 2048;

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
    const double total = std::max(std::floor((gainDb + db) * 100.0) / 100.0, double{QUARNEL_MIN_GAIN_DB});
    std::snprintf(text, sizeof text,
                  "%lld samples clipped (peak %.3f); a gain of %.3f (%.2f dB) would avoid it: --gain %.2f",
                  static_cast<long long>(clips.Clipped), static_cast<double>(clips.Peak), clips.SafeGain(), db, total);
    return text;
}

namespace {

// Hands the rendered blocks to the sink: on a thread of its own where the
// rendering runs on several, so that the next block renders while one is
// encoded and written instead of every thread waiting on the writes; in
// place otherwise. The blocks are written in order either way.
class BlockWriter {
public:
    BlockWriter(SoundSink& sink, bool clipping, int frames, bool overlap)
        : Sink(sink), Clipping(clipping), Buffers(overlap ? 2 : 1)
    {
        // Left unwritten: the first renders into them take their pages as
        // they go, instead of this thread zeroing tens of megabytes first.
        for (std::unique_ptr<float[]>& b : Buffers)
            b.reset(new float[2 * static_cast<std::size_t>(frames)]);
        if (!overlap)
            return;
        try {
            const FatalSignalsBlocked blocked;
            Writer = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            Buffers.resize(1);
        }
    }
    ~BlockWriter()
    {
        if (!Writer.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
        }
        Changed.notify_all();
        Writer.join();
    }

    // Where the next block is to be rendered.
    float* Next() { return Buffers[Current].get(); }
    // Writes frames of the block Next gave, or hands them to the thread once
    // it has written the one before; false once a write failed, with why.
    bool Write(int frames, std::string& error)
    {
        if (!Writer.joinable())
            return Put(Buffers[0].get(), frames, error);
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [&] { return Pending == 0; });
        if (!Failure.empty()) {
            error = Failure;
            return false;
        }
        Pending = frames;
        Posted = Current;
        Current ^= 1;
        Changed.notify_all();
        return true;
    }
    // Waits for every block to be written; false if one failed, with why.
    bool Finish(std::string& error)
    {
        if (!Writer.joinable())
            return true;
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [&] { return Pending == 0; });
        error = Failure;
        return Failure.empty();
    }
    // What the integer format clipped, once every block is written.
    const ClipTally& Clips() const { return Tally; }

private:
    bool Put(const float* block, int frames, std::string& error)
    {
        if (Clipping)
            Tally.Add(block, 2 * frames);
        return Sink.Write(block, frames, error);
    }
    void Run()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            Changed.wait(lock, [&] { return Stop || Pending > 0; });
            if (Pending == 0)
                return;
            lock.unlock();
            std::string error;
            const bool written = Failure.empty() && Put(Buffers[Posted].get(), Pending, error);
            lock.lock();
            if (!written && Failure.empty())
                Failure = error;
            Pending = 0;
            Changed.notify_all();
        }
    }

    SoundSink& Sink;
    const bool Clipping;
    std::vector<std::unique_ptr<float[]>> Buffers;
    int Current = 0;        // the buffer Next gives
    ClipTally Tally;
    std::thread Writer;
    std::mutex Mutex;
    std::condition_variable Changed;  // a block was posted or written, or Stop
    int Pending = 0;        // frames of the posted block not yet written
    int Posted = 0;         // the buffer they are in
    std::string Failure;    // why a write failed; empty while none did
    bool Stop = false;
};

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
    r.Module = OpenModuleFile(job.Module, settings, "rendering", say, error);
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
    ProgressBar bar;
    bar.Rate = rate;
    bar.Begin(length, job.Progress);
    {
        // A thread that writes must be covered by the clean-up after a fatal signal.
        BlockWriter writer(r.Sink, IsInteger(target.Format), chunk, job.Settings.threads > 1 && WatchFatalSignals());
        std::int64_t done = 0;
        while (done < length) {
            const std::int64_t ask = done == 0 ? std::min(FIRSTFRAMES, chunk) : chunk;
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(ask, length - done));
            const int frames = static_cast<int>(quarnel_render(r.Module, writer.Next(), want));
            if (frames == 0)
                break;  // the library's length is the rendering's; never met
            if (!writer.Write(frames, error)) {
                bar.End(done);
                return outcome;
            }
            done += frames;
            bar.Update(done);
        }
        if (!writer.Finish(error)) {
            bar.End(done);
            return outcome;
        }
        outcome.Clips = writer.Clips();
    }
    bar.End(length);

    if (!r.Sink.Close(error))
        return outcome;
    if (toFile && !Publish(r.File, job.Force, error))
        return outcome;
    if (job.Frames == 0 && quarnel_total_capped(r.Module) && !job.Quiet)
        say("the song did not come back to a row it had played within " +
            SecondsText(QUARNEL_MAX_PLAYTHROUGH_FRAMES * std::int64_t{rate} / QUARNEL_DEFAULT_RATE, rate) +
            " seconds; the rendering stops there");
    outcome.Frames = r.Sink.Frames;
    outcome.Ok = true;
    return outcome;
}
