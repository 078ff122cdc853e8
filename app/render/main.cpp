// quarnel-render: renders a module to a sound file through the library, so
// the file holds exactly the floats every player of it plays.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/closeout.h"
#include "app/render/batch.h"
#include "app/render/info.h"
#include "app/render/options.h"
#include "app/render/render.h"
#include "app/shown.h"

// Lines carry file names and arguments as given: shown, never obeyed by the terminal.
static void Say(const std::string& line) { std::fprintf(stderr, "quarnel-render: %s\n", ShownText(line).c_str()); }

// Each subsong's frames as it renders alone, once through.
static std::vector<std::int64_t> SubsongFrames(quarnel_module* m, int rate)
{
    std::vector<std::int64_t> frames;
    for (int s = 0; s < quarnel_subsong_count(m); s++) {
        const double seconds = quarnel_subsong_seconds(m, s);
        frames.push_back(seconds < 0 ? -1 : std::llround(seconds * rate));
    }
    return frames;
}

// --info: each module opened with the options, told on standard output in
// the order given; one that cannot be read is told on standard error.
static int Inform(const RenderOptions& options)
{
    const RenderJob& job = options.Job;
    quarnel_settings settings = job.Settings;
    if (job.Frames > 0)
        settings.loops = 0;
    int status = 0;
    bool first = true;
    for (const std::string& path : options.Modules) {
        std::string error;
        quarnel_module* m = OpenModuleFile(path, settings, Say, error);
        if (!m) {
            Say(error);
            status = 1;
            continue;
        }
        const std::int64_t frames = job.Frames > 0 ? job.Frames : quarnel_total_frames(m);
        const std::vector<std::int64_t> songs = SubsongFrames(m, settings.rate);
        const std::string text = options.Json ? InfoJson(m, ValidUtf8(path), songs, frames, settings.rate)
                                              : (first ? "" : "\n") + InfoText(m, ShownText(path), songs, frames,
                                                                               settings.rate);
        quarnel_close(m);
        std::fputs(text.c_str(), stdout);
        first = false;
    }
    return status;
}

int main(int argc, char** argv)
{
    CheckOutputAtExit("quarnel-render");
    RenderOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        Say(error);
        return 1;
    }
    if (options.Help) {
        std::fputs(RenderHelp().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("quarnel-render %s\n", QUARNEL_VERSION);
        return 0;
    }

    if (options.Info)
        return Inform(options);
    if (!options.OutputDir.empty())
        return RenderBatch(options, Say);

    RenderJob job = options.Job;
    job.Output = options.Output.empty() ? DefaultOutputName(job.Module) : options.Output;
    job.Progress = !job.Quiet && isatty(STDERR_FILENO);
    const RenderOutcome outcome = RenderModule(job, Say);
    if (!outcome.Ok) {
        Say(outcome.Error);
        return 1;
    }
    if (outcome.Clips.Clipped > 0)
        Say(ClippingText(outcome.Clips, job.Settings.gain_db));
    return 0;
}
