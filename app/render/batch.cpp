#include "app/render/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "app/render/outputfile.h"
#include "util/cores.h"

namespace {

// The line of a module rendered: where it went, how long, what it clipped.
std::string DoneLine(const RenderJob& job, const RenderOutcome& outcome)
{
    std::string line = job.Module + " -> " + job.Output + ": " + SecondsText(outcome.Frames, outcome.Rate) + " s (" +
                       std::to_string(outcome.Frames) + " frames)";
    if (outcome.Clips.Clipped > 0)
        line += "; " + ClippingText(outcome.Clips, job.Settings.gain_db);
    return line;
}

// The frames a job renders, as opening its module tells: the batch starts the
// longest first, so that none of them is left running alone at the end. A
// file that is not a regular one (a pipe) can be read only once, so it is
// not opened here and counts as the longest; a module that does not open
// counts as nothing, and fails again when its turn comes.
std::int64_t FramesOf(const RenderJob& job)
{
    if (job.Frames > 0)
        return job.Frames;
    struct stat st;
    if (stat(job.Module.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::numeric_limits<std::int64_t>::max();
    std::string error;
    quarnel_module* m = OpenModuleFile(job.Module, job.Settings, "rendering", [](const std::string&) {}, error);
    const std::int64_t frames = m ? quarnel_total_frames(m) : 0;
    quarnel_close(m);
    return frames;
}

}  // namespace

int RenderBatch(const RenderOptions& options, const SayLine& say)
{
    const std::string& dir = options.OutputDir;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        say("cannot write into " + dir + ": " + std::strerror(errno));
        return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
        say(dir + " is not a directory");
        return 1;
    }
    // A format the type cannot hold fails every module alike: said once, before any.
    const std::string extension = "." + options.Type;
    OutputTarget target;
    std::string error;
    if (!ResolveOutput(DefaultOutputName("module", extension), options.Job.Format, target, error)) {
        say(error);
        return 1;
    }

    const int count = static_cast<int>(options.Modules.size());
    const int jobs = std::min(options.Jobs > 0 ? options.Jobs : CoresAvailable(), count);
    std::vector<RenderJob> work(options.Modules.size(), options.Job);
    std::vector<std::string> clash(work.size());
    std::map<std::string, std::string> outputs;   // output path -> the module it is made from
    // The modules as files, so that no output replaces one, whatever names
    // lead to it; an output that is its own module the rendering refuses.
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const std::string& module : options.Modules)
        if (stat(module.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            inputs.emplace(st.st_dev, st.st_ino);
    for (std::size_t i = 0; i < work.size(); i++) {
        RenderJob& job = work[i];
        job.Module = options.Modules[i];
        job.Output = dir + (dir.back() == '/' ? "" : "/") + DefaultOutputName(job.Module, extension);
        job.Settings.threads = std::max(1, options.Job.Settings.threads / jobs);
        job.Progress = false;
        struct stat out, in;
        if (stat(job.Output.c_str(), &out) == 0 && inputs.count({out.st_dev, out.st_ino}) &&
            !(stat(job.Module.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)) {
            clash[i] = job.Output + " is one of the modules to render; " + job.Module + " is left out";
            continue;
        }
        const auto made = outputs.emplace(job.Output, job.Module);
        if (!made.second)
            clash[i] = job.Output + " would be written from " + made.first->second + " too; " + job.Module +
                       " is left out";
    }

    // The jobs by length, found by all the workers at once; one job at a
    // time keeps the order given.
    std::vector<std::int64_t> lengths(work.size(), 0);
    std::vector<std::size_t> order(work.size());
    for (std::size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::atomic<std::size_t> nextLength{jobs > 1 ? 0 : work.size()};
    std::size_t measured = jobs > 1 ? 0 : work.size();
    std::mutex measuring;
    std::condition_variable ordered;
    const auto measure = [&] {
        std::size_t done = 0;
        for (std::size_t i; (i = nextLength++) < work.size(); done++)
            lengths[i] = clash[i].empty() ? FramesOf(work[i]) : 0;
        std::unique_lock<std::mutex> lock(measuring);
        measured += done;
        if (done > 0 && measured == work.size()) {
            const auto longer = [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; };
            std::stable_sort(order.begin(), order.end(), longer);
            ordered.notify_all();
        }
        ordered.wait(lock, [&] { return measured == work.size(); });
    };

    std::mutex lines;   // one module's lines stay together
    int failed = 0;
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        measure();
        for (std::size_t k; (k = next++) < work.size();) {
            const std::size_t i = order[k];
            std::vector<std::string> notes;
            RenderOutcome outcome;
            if (clash[i].empty())
                outcome = RenderModule(work[i], [&notes](const std::string& line) { notes.push_back(line); });
            else
                outcome.Error = clash[i];
            std::lock_guard<std::mutex> lock(lines);
            for (const std::string& note : notes)
                say(note);
            say(outcome.Ok ? DoneLine(work[i], outcome) : outcome.Error);
            failed += !outcome.Ok;
        }
    };
    // Without the thread that receives the fatal signals, a file armed on
    // one thread could escape a clean-up running on another: one job at a time.
    const int allowed = WatchFatalSignals() ? jobs : 1;
    std::vector<std::thread> threads;
    try {
        for (int t = 1; t < allowed; t++)
            threads.emplace_back(worker);
    } catch (const std::system_error& e) {
        std::lock_guard<std::mutex> lock(lines);
        say("the system granted " + std::to_string(threads.size() + 1) + " of " + std::to_string(allowed) +
            " jobs at once (" + e.code().message() + "); the others wait for them");
    }
    worker();
    for (std::thread& t : threads)
        t.join();

    say(std::to_string(count - failed) + " of " + std::to_string(count) + (count == 1 ? " module" : " modules") +
        " rendered into " + dir + (failed ? "; " + std::to_string(failed) + " failed" : ""));
    return failed ? 1 : 0;
}
