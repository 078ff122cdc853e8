// The renderer's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/render/limits.h"
#include "app/render/render.h"

struct RenderOptions {
    RenderJob Job;                      // the module, the length, the format and the settings
    std::string Output;                 // empty: named after the module; "-": standard output
    std::vector<std::string> Modules;   // with OutputDir: every module to render
    std::string OutputDir;              // batch mode: each module into this directory
    std::string Type = "wav";           // batch mode: the extension of the files
    int Jobs = 0;                       // batch mode: modules rendered at once; 0 = the processors available
    bool Info = false;                  // tell what the module holds instead of rendering it
    bool Json = false;                  // --info as one JSON object
    bool Help = false;
    bool Version = false;
};

// Reads the arguments after the program name. On failure returns false with
// a one-line explanation in error.
bool ParseOptions(int argc, char** argv, RenderOptions& options, std::string& error);

std::string RenderHelp();
