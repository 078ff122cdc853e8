// quarnel-render: renders a module to a sound file through the player's own
// chip model and replayer, so the file holds exactly the floats it plays.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/moduleload.h"
#include "app/render/clipping.h"
#include "app/render/options.h"
#include "app/render/outputfile.h"
#include "app/render/outputformat.h"
#include "app/render/progress.h"
#include "app/render/soundsink.h"
#include "player/format.h"
#include "player/modplayer.h"
#include "player/songlength.h"
#include "util/text.h"

// Frames asked of the player per request, as the player host asks.
constexpr int CHUNKFRAMES = 32768;

// Static: together they need well over a megabyte.
static std::uint8_t image[IMAGESIZE];
static float buffer[2 * CHUNKFRAMES];

// Lines carry file names and arguments as given: shown, never obeyed by the terminal.
static void Say(const std::string& line)
{
    std::fprintf(stderr, "quarnel-render: %s\n", SanitizeText(line.c_str(), line.size()).c_str());
}

static int Fail(const std::string& message, PendingFile* file = nullptr, SoundSink* sink = nullptr)
{
    if (sink)
        sink->Abandon();
    if (file)
        Discard(*file);
    Say(message);
    return 1;
}

static std::string Seconds(std::int64_t frames, int rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(frames) / rate);
    return text;
}

// Refuses early what the end would refuse: an existing file without --force,
// and a directory in any case.
static bool OutputFree(const std::string& path, bool force, std::string& error)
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
static bool IsTheModule(const std::string& module, const OutputTarget& target)
{
    struct stat in, out;
    if (stat(module.c_str(), &in) != 0 || !S_ISREG(in.st_mode))
        return false;
    const int got = target.Kind == Container::Stdout ? fstat(STDOUT_FILENO, &out) : stat(target.Path.c_str(), &out);
    return got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

int main(int argc, char** argv)
{
    RenderOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error))
        return Fail(error);
    if (options.Help) {
        std::fputs(RenderHelp().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("quarnel-render %s\n", QUARNEL_VERSION);
        return 0;
    }

    OutputTarget target;
    const std::string output = options.Output.empty() ? DefaultOutputName(options.Module) : options.Output;
    if (!ResolveOutput(output, options.Format, target, error))
        return Fail(error);
    const int rate = options.Sound.Rate;
    target.Rate = rate;
    const bool toFile = target.Kind != Container::Stdout;

    const ModuleLoad load = LoadModule(options.Module.c_str(), image);
    if (load.FailedCall)
        return Fail("cannot read " + options.Module + ": " + std::strerror(load.Errno));
    if (load.Cut)
        Say(options.Module + " is larger than 4 MiB; rendering its first " + std::to_string(IMAGESIZE) + " bytes");
    const PreparedModule module = PrepareModule(image, static_cast<std::size_t>(load.Bytes));
    if (!module.Format.Playable)
        return Fail(RefusalText(options.Module, module));
    if (module.Cut)
        Say(options.Module + " unpacks to more than 4 MiB; rendering its first " + std::to_string(IMAGESIZE) + " bytes");
    if (module.Format.UnknownTag)
        Say(UnknownTagText(options.Module, module));

    if (IsTheModule(options.Module, target))
        return Fail((toFile ? target.Path : std::string("standard output")) +
                    " is the module itself; name another output");
    if (toFile && !OutputFree(target.Path, options.Force, error))
        return Fail(error);
    if (!toFile && isatty(STDOUT_FILENO) && !options.Force)
        return Fail("standard output is a terminal; redirect it, or give --force to write raw floats there");

    // Measured before the real player is built over the image, which rewrites its sample headers.
    // The cap is the player's playing time, at this rate.
    const std::int64_t cap = PLAYTHROUGHCAP * rate / OUTRATE;
    const SongLength length =
        options.Frames > 0 ? SongLength{options.Frames, true} : MeasureSong(image, options.Loops, cap, options.Sound);
    if (length.Frames > MaxFrames(target))
        return Fail(std::to_string(length.Frames) + " frames are more than a WAV file of " +
                    SampleFormatName(target.Format) + " samples holds (" + std::to_string(MaxFrames(target)) +
                    "); write .flac or .raw, or render less");

    PendingFile file;
    if (toFile && !CreatePending(target.Path, file, error))
        return Fail(error);
    SoundSink sink;
    if (!sink.Open(target, toFile ? file.Fd : STDOUT_FILENO, toFile ? target.Path : "standard output", error))
        return Fail(error, &file);

    static Paula chip;
    static ModPlayer player(&chip, image, options.Sound);

    ProgressBar bar;
    bar.Rate = rate;
    bar.Begin(length.Frames, !options.Quiet && isatty(STDERR_FILENO));
    ClipTally clips;
    const bool clipping = IsInteger(target.Format);
    for (std::int64_t done = 0; done < length.Frames;) {
        const int frames = static_cast<int>(std::min<std::int64_t>(CHUNKFRAMES, length.Frames - done));
        player.Render(buffer, static_cast<unsigned long>(frames));
        if (clipping)
            clips.Add(buffer, 2 * frames);
        if (!sink.Write(buffer, frames, error)) {
            bar.End(done);
            return Fail(error, &file, &sink);
        }
        done += frames;
        bar.Update(done);
    }
    bar.End(length.Frames);

    if (!sink.Close(error))
        return Fail(error, &file);
    if (toFile && !Publish(file, options.Force, error))
        return Fail(error, &file);

    if (!length.Ended && !options.Quiet)
        Say("the song did not come back to a row it had played within " + Seconds(cap, rate) +
            " seconds; the rendering stops there");
    if (clips.Clipped > 0) {
        char text[200];
        const double db = 20.0 * std::log10(clips.SafeGain());
        // On top of the gain already given, rounded down to what --gain reads.
        const double total = std::max(std::floor((options.Sound.GainDb + db) * 100.0) / 100.0, double{MINGAINDB});
        std::snprintf(text, sizeof text,
                      "%lld samples clipped (peak %.3f); a gain of %.3f (%.2f dB) would avoid it: --gain %.2f",
                      static_cast<long long>(clips.Clipped), static_cast<double>(clips.Peak), clips.SafeGain(), db,
                      total);
        Say(text);
    }
    return 0;
}
