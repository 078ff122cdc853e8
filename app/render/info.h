// --info: what the library tells of a module, as text to read or as one
// JSON object on a line of its own (many modules make JSON Lines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"

// frames is the length of the rendering the options ask for (-1: endless),
// rate its frames per second; subsongFrames each subsong's length once
// through (-1 where unknown). The text takes the file's name as messages
// show it, the JSON object (one line) the name as it is.
std::string InfoText(const quarnel_module* m, const std::string& shownPath,
                     const std::vector<std::int64_t>& subsongFrames, std::int64_t frames, int rate);
std::string InfoJson(const quarnel_module* m, const std::string& path, const std::vector<std::int64_t>& subsongFrames,
                     std::int64_t frames, int rate);
