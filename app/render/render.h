// One rendering: a module file into one output, through the library's C API.
// The file appears under its name only once it is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/moduleload.h"
#include "app/render/clipping.h"
#include "app/render/outputformat.h"
#include <quarnel/quarnel.h>

struct RenderJob {
    std::string Module;          // the module file, as given
    std::string Output;          // the output path, or "-" for standard output
    SampleFormat Format = SampleFormat::Default;  // --format
    std::int64_t Frames = 0;     // an exact length; 0 = the playthroughs Settings.loops asks for
    quarnel_settings Settings{}; // from quarnel_default_settings, with the options
    bool Force = false;          // overwrite an existing output, or write floats to a terminal
    bool Quiet = false;          // no notes but the ones on how the module was read
    bool Progress = false;       // a progress bar on standard error
};

struct RenderOutcome {
    bool Ok = false;
    std::int64_t Frames = 0;     // frames written
    int Rate = 0;                // frames per second of the output
    ClipTally Clips;             // what an integer format clipped
    std::string Error;           // why it failed: one line, without the program's name
};

// Renders the job; notes go to say as they arise, a failure is only returned.
RenderOutcome RenderModule(const RenderJob& job, const SayLine& say);

// The line that reports a clipping integer format: how much, and the --gain
// that avoids it on top of gainDb.
std::string ClippingText(const ClipTally& clips, float gainDb);

// Seconds in the form the notes give them, "999.424".
std::string SecondsText(std::int64_t frames, int rate);
