// The sound options quarnel-play shares with quarnel-render (--separation,
// --clock, --rate, --filter, --led, --gain), read straight into the library's
// settings. Kept to these three calls so that the renderer's own parser can
// take their place without touching the rest of the player.
#pragma once

#include <string>

#include "include/quarnel/quarnel.h"

// True for the long names (with their dashes) of the sound options.
bool IsPlaySoundOption(const std::string& name);
// Sets the option name from its value; false with a one-line explanation in
// error when the value is not one the option takes.
bool ParsePlaySoundOption(const std::string& name, const std::string& value, quarnel_settings& settings,
                          std::string& error);
// The lines of --help that describe them.
std::string PlaySoundOptionsHelp();
