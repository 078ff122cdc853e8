// The settings a module is opened with.
#pragma once

#include <string>

#include "include/quarnel/quarnel.h"
#include "player/soundoptions.h"

// Playthroughs a rendering may ask for.
constexpr int MAXPLAYTHROUGHS = QUARNEL_MAX_LOOPS;

// Fills out from given (the defaults for a null pointer and for every field
// past given->size) and checks every field but the subsong, which only the
// module can check. On failure returns false with a one-line reason.
bool ReadSettings(const quarnel_settings* given, quarnel_settings& out, std::string& error);

// The core's sound options for the settings: the one place where the
// library's settings meet them.
SoundOptions SoundOf(const quarnel_settings& settings);
