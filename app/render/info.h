// --info: what the library tells of a module, as text to read or as one
// JSON object.
#pragma once

#include <cstdint>
#include <string>

#include <quarnel/quarnel.h>

// frames is the length of the rendering the options ask for (-1: endless),
// rate its frames per second; shownPath the file's name as messages show it.
std::string InfoText(const quarnel_module* m, const std::string& shownPath, std::int64_t frames, int rate);
std::string InfoJson(const quarnel_module* m, const std::string& shownPath, std::int64_t frames, int rate);
