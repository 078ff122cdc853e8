// The sound options of every program that renders: --separation, --clock,
// --rate, --filter, --led and --gain, parsed the same way everywhere.
#pragma once

#include <string>

#include <quarnel/quarnel.h>

// True for the long names (with their dashes) of the sound options.
bool IsSoundOption(const std::string& name);
// Sets the option name in settings from its value; false with a one-line
// explanation in error when the value is not one the option takes.
bool ParseSoundOption(const std::string& name, const std::string& value, quarnel_settings& settings,
                      std::string& error);
// The lines of --help that describe them.
std::string SoundOptionsHelp();
