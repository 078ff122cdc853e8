// The renderer's command line.
#pragma once

#include <cstdint>
#include <string>

#include "app/render/limits.h"
#include "app/render/render.h"

struct RenderOptions {
    RenderJob Job;                      // the module, the length, the format and the settings
    std::string Output;                 // empty: named after the module; "-": standard output
    bool Info = false;                  // tell what the module holds instead of rendering it
    bool Json = false;                  // --info as one JSON object
    bool Help = false;
    bool Version = false;
};

// Reads the arguments after the program name. On failure returns false with
// a one-line explanation in error.
bool ParseOptions(int argc, char** argv, RenderOptions& options, std::string& error);

std::string RenderHelp();
