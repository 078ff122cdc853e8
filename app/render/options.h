// The renderer's command line.
#pragma once

#include <cstdint>
#include <string>

#include "app/render/limits.h"
#include "app/render/outputformat.h"
#include "player/soundoptions.h"

struct RenderOptions {
    std::string Module;
    std::string Output;                 // empty: named after the module; "-": standard output
    std::int64_t Frames = 0;            // exact length; 0 = until the song ends
    int Loops = 1;                      // playthroughs when no length is given
    SampleFormat Format = SampleFormat::Default;
    SoundOptions Sound;                 // separation, clock, rate, analogue stages and gain
    bool Force = false;                 // overwrite an existing file, or write floats to a terminal
    bool Quiet = false;                 // no progress bar and no notes
    bool Help = false;
    bool Version = false;
};

// Reads the arguments after the program name. On failure returns false with
// a one-line explanation in error.
bool ParseOptions(int argc, char** argv, RenderOptions& options, std::string& error);

std::string RenderHelp();
