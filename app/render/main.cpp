// quarnel-render: renders a module to a sound file through the library, so
// the file holds exactly the floats every player of it plays.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/render/options.h"
#include "app/render/render.h"
#include "util/text.h"

// Lines carry file names and arguments as given: shown, never obeyed by the terminal.
static void Say(const std::string& line)
{
    std::fprintf(stderr, "quarnel-render: %s\n", SanitizeText(line.c_str(), line.size()).c_str());
}

int main(int argc, char** argv)
{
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
