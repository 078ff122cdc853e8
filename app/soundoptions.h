// The sound options of every program that renders: --separation, --clock,
// --rate, --filter, --led and --gain, parsed the same way everywhere.
#pragma once

#include <string>

#include "include/quarnel/quarnel.h"
#include "player/soundoptions.h"

// True for the long names (with their dashes) of the sound options.
bool IsSoundOption(const std::string& name);
// Sets the option name from its value; false with a one-line explanation in
// error when the value is not one the option takes.
bool ParseSoundOption(const std::string& name, const std::string& value, SoundOptions& options, std::string& error);
// The lines of --help that describe them.
std::string SoundOptionsHelp();
// Writes them into the library's settings, whose enumerations list their
// values in the order of the core's.
void SoundSettings(const SoundOptions& sound, quarnel_settings& settings);
// What the settings hold, so that options not given keep the library's defaults.
SoundOptions SoundOptionsOf(const quarnel_settings& settings);
