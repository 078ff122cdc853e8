/*
 * Turns the command line into a RenderOptions and builds the help text. ParseOptions lets ScanArgs
 * hand the arguments to a set of handlers, which store values in the job, in options or in locals.
 * Whatever depends on several arguments together waits until the scan is over: seconds need the
 * rate, some options exclude or require others, and positionals mean different things in batch,
 * info and plain mode. On failure options may be partly filled, so only a true result makes them
 * usable.
 */
#include "app/render/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/args.h"
#include "app/soundoptions.h"
#include "util/cores.h"
#include "paula/rates.h"

std::string RenderHelp()
{
    char cap[32], loops[16];
    std::snprintf(cap, sizeof cap, "%.3f", static_cast<double>(QUARNEL_MAX_PLAYTHROUGH_FRAMES) / OUTRATE);
    std::snprintf(loops, sizeof loops, "%d", MAXLOOPS);
    return std::string() +
           "Usage: quarnel-render [OPTION]... MODULE [OUTPUT]\n"
           "       quarnel-render --output-dir DIR [OPTION]... MODULE...\n"
           "       quarnel-render --info [--json] [OPTION]... MODULE...\n"
           "Renders an Amiga MOD module to a sound file with the player's emulated Paula sound.\n"
           "\n"
           "The extension of OUTPUT chooses the format, stereo at 48000 frames per second or --rate:\n"
           "  .wav    32-bit float, the player's samples unchanged (or --format s16, s24)\n"
           "  .flac   24-bit (or --format s16)\n"
           "  .raw    headerless little-endian 32-bit floats, left then right\n"
           "  -       the same raw floats on standard output\n"
           "Without OUTPUT the module's name with .wav is written in the current directory.\n"
           "\n"
           "By default one playthrough is rendered: it ends where the song comes back to a\n"
           "row it has already played (the repeats of a pattern loop do not count), and at\n"
           "the latest after the player's playing time of " + cap + " seconds.\n"
           "\n"
           "Options:\n"
           "  --frames N        render exactly N frames\n"
           "  --seconds S       render S seconds, rounded to whole frames\n"
           "  --loops N         render N playthroughs, 1 to " + loops + "; each one ends as above\n"
           "  --subsong N       render subsong N, from 0: the song from position 0 is 0, the\n"
           "                    first position it never reaches starts subsong 1, and so on\n"
           "  --format F        f32, s16 or s24, where the format allows a choice; s16 and\n"
           "                    s24 clip samples beyond full scale and report how many\n" +
           SoundOptionsHelp() +
           "  --threads N       render on N threads, 1 to " + std::to_string(MAXTHREADS) + "; the same floats as one\n"
           "                    (default: the processors available, at most " + std::to_string(QUARNEL_AUTOMATIC_THREADS) + ")\n"
           "  --output-dir DIR  render every MODULE into DIR, each named as without OUTPUT;\n"
           "                    one line per module as it finishes, then a summary\n"
           "  --type T          with --output-dir: wav (the default), flac or raw\n"
           "  --jobs N          with --output-dir: N modules at once, 1 to " + std::to_string(MAXJOBS) + " (default: the\n"
           "                    processors available); each gets --threads / N threads, at least 1\n"
           "  --force           overwrite an existing OUTPUT, or write - to a terminal\n"
           "  --quiet           no progress bar and no notes; errors and warnings remain\n"
           "  --info            show what each module holds (title, format, samples, order\n"
           "                    list, subsongs with their starts and lengths) on standard\n"
           "                    output, a block per module; render nothing\n"
           "  --json            with --info: one JSON object per module, one per line\n"
           "  -h, --help        show this help and exit\n"
           "  -V, --version     show the version and exit\n";
}

// Decimals in the shortest --seconds named to the user.
constexpr int SECONDSDECIMALS = 7;

// The shortest --seconds that still rounds to one frame (half a frame rounds
// up), in decimals that themselves round to at least one frame.
static std::string ShortestSeconds(int rate)
{
    // At 48000 frames per second half a frame is about 0.00001041667 seconds. Scaled by 10^7 that
    // is 104.17, ceil makes it 105, and the text reads 0.0000105, which gives 0.504 frames and
    // rounds to one. Rounding to nearest would print 0.0000104, only 0.4992 frames, a value that
    // ParseOptions refuses.
    const double scale = std::pow(10.0, SECONDSDECIMALS);
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", SECONDSDECIMALS, std::ceil(0.5 / rate * scale) / scale);
    return text;
}

// Expects options with their default values: flags are only ever switched on here, and Type, Jobs,
// OutputDir and Output keep what they held when the argument is absent.
bool ParseOptions(int argc, char** argv, RenderOptions& options, std::string& error)
{
    RenderJob& job = options.Job;
    // The defaults go in before the scan so that arguments overwrite them. Sound options collect
    // in a separate copy, which SoundSettings writes back after the scan.
    quarnel_default_settings(&job.Settings);
    SoundOptions sound = SoundOptionsOf(job.Settings);
    // The stored values cannot tell whether an option was given: Type already holds wav, so --type
    // wav without --output-dir is caught only through typeGiven.
    bool lengthGiven = false, loopsGiven = false, typeGiven = false;
    // Seconds become frames once the rate is known.
    bool secondsGiven = false;
    std::string secondsText;
    double seconds = 0;
    std::vector<std::string> positionals;
    ArgHandlers handlers;
    handlers.IsFlag = [](const std::string& name) {
        return name == "--force" || name == "--quiet" || name == "--help" || name == "--version" || name == "--info" ||
               name == "--json";
    };
    // A name added to either list needs its own case in Take: an unmatched flag sets Version, and
    // an unmatched valued name has its value read as a --format.
    handlers.IsValued = [](const std::string& name) {
        return name == "--frames" || name == "--seconds" || name == "--loops" || name == "--subsong" ||
               name == "--threads" || name == "--format" || name == "--output-dir" || name == "--type" ||
               name == "--jobs" || IsSoundOption(name);
    };
    // Only collected for now, since --info or --output-dir may still follow and change what they
    // mean.
    handlers.Positional = [&](const std::string& arg) { positionals.push_back(arg); };
    handlers.Short = HelpAndVersionLetters;
    handlers.Take = [&](const std::string& name, const std::string& value, std::string& error) {
        if (handlers.IsFlag(name)) {
            bool& flag = name == "--force" ? job.Force
                       : name == "--quiet" ? job.Quiet
                       : name == "--info"  ? options.Info
                       : name == "--json"  ? options.Json
                       : name == "--help"  ? options.Help
                                           : options.Version;
            flag = true;
            return true;
        }
        if (IsSoundOption(name)) {
            if (!ParseSoundOption(name, value, sound, error))
                return false;
        } else if (name == "--frames") {
            std::int64_t frames = 0;
            // Parsed into a local, so job.Frames changes only once the value is accepted. The
            // upper limit is counted at OUTRATE, whatever --rate says.
            if (!ParseCount(value, MAXSECONDS * OUTRATE, frames) || frames < 1) {
                error = "--frames " + value + ": give a whole number of frames from 1 to " +
                        std::to_string(MAXSECONDS * OUTRATE);
                return false;
            }
            job.Frames = frames;
            // The later of --frames and --seconds wins: --seconds 5 --frames 100 gives 100 frames,
            // and in the other order the seconds replace the frames after the scan.
            secondsGiven = false;
            lengthGiven = true;
        } else if (name == "--seconds") {
            secondsText = value;
            // Text that is no number becomes 0, which fails the range check after the scan and
            // gets the same message as a number out of range.
            if (!ParseDecimal(value, seconds))
                seconds = 0;
            secondsGiven = true;
            lengthGiven = true;
        } else if (name == "--loops") {
            if (!ParseWhole(name, value, 1, MAXLOOPS, job.Settings.loops, error))
                return false;
            loopsGiven = true;
        } else if (name == "--threads") {
            if (!ParseWhole(name, value, 1, MAXTHREADS, job.Settings.threads, error))
                return false;
        } else if (name == "--output-dir") {
            // An empty OutputDir means no batch mode to the checks after the scan, so an empty
            // value has to be refused here.
            if (value.empty()) {
                error = "--output-dir needs a directory";
                return false;
            }
            options.OutputDir = value;
        } else if (name == "--type") {
            if (value != "wav" && value != "flac" && value != "raw") {
                error = "--type " + value + ": give wav, flac or raw";
                return false;
            }
            options.Type = value;
            typeGiven = true;
        } else if (name == "--jobs") {
            if (!ParseWhole(name, value, 1, MAXJOBS, options.Jobs, error))
                return false;
        } else if (name == "--subsong") {
            if (!ParseWhole(name, value, 0, MAXSUBSONG, job.Settings.subsong, error))
                return false;
        } else if (!ParseSampleFormat(value, job.Format)) {
            // Reached with --format, the one valued name not tested for above; job.Format keeps
            // its value when the text is refused.
            error = "--format " + value + ": give f32, s16 or s24";
            return false;
        }
        return true;
    };
    if (!ScanArgs(argc, argv, handlers, error))
        return false;
    // Help and version return before the checks, so they need no module; the settings are then
    // left unfinished.
    if (options.Help || options.Version)
        return true;
    // Has to come before the seconds are converted, because the rate is read from job.Settings.
    SoundSettings(sound, job.Settings);
    if (job.Settings.threads == 0)
        job.Settings.threads = std::min(CoresAvailable(), QUARNEL_AUTOMATIC_THREADS);
    if (secondsGiven) {
        const int rate = job.Settings.rate;
        // The range is tested before the conversion, so llround never meets a NaN or a huge value.
        // At 48000, 0.5 seconds give 24000 frames, while 0.00001 seconds give 0.48, round to 0 and
        // are refused.
        const bool ok = seconds > 0 && seconds <= static_cast<double>(MAXSECONDS);
        const std::int64_t frames = ok ? std::llround(seconds * rate) : 0;
        if (frames < 1) {
            error = "--seconds " + secondsText + ": give a number of seconds from " + ShortestSeconds(rate) + " to " +
                    std::to_string(MAXSECONDS);
            return false;
        }
        job.Frames = frames;
    }
    if (lengthGiven && loopsGiven) {
        error = "--loops counts playthroughs and cannot be combined with --frames or --seconds";
        return false;
    }
    if (positionals.empty()) {
        error = "no module given (see --help)";
        return false;
    }
    if (options.Json && !options.Info) {
        error = "--json goes with --info";
        return false;
    }
    // Jobs is above 0 only when --jobs was given. With both options present the message names
    // --type alone.
    if (options.OutputDir.empty() && (typeGiven || options.Jobs > 0)) {
        error = std::string(typeGiven ? "--type" : "--jobs") + " goes with --output-dir";
        return false;
    }
    if (!options.OutputDir.empty()) {
        if (options.Info) {
            error = "--info tells of one module; it does not go with --output-dir";
            return false;
        }
        // Every positional is a module here, even one named like a sound file; job.Module is not
        // set in this mode.
        options.Modules = positionals;
        return true;
    }
    if (options.Info) {
        options.Modules = positionals;
        job.Module = positionals[0];
        return true;
    }
    // A plain render takes one module and at most one output; given a.mod b.wav c.mod, the message
    // names c.mod.
    if (positionals.size() > 2) {
        error = "too many arguments: " + positionals[2] + " (see --help)";
        return false;
    }
    job.Module = positionals[0];
    if (positionals.size() > 1)
        options.Output = positionals[1];
    return true;
}
