// quarnel-play's command line.
#pragma once

#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"

struct PlayOptions {
    std::vector<std::string> Modules;   // in the order given
    quarnel_settings Settings;          // loops, subsong and the sound options; the library's defaults otherwise
    bool Shuffle = false;               // a random order, new for every round of --repeat
    bool Repeat = false;                // start the list again after its last module
    bool Samples = false;               // the sample names in every module's header
    std::string Device;                 // the output device by name or number; empty: the default
    bool ListDevices = false;
    bool Help = false;
    bool Version = false;
};

// Reads the arguments after the program name. On failure returns false with
// a one-line explanation in error.
bool ParsePlayOptions(int argc, char** argv, PlayOptions& options, std::string& error);

std::string PlayHelp();
