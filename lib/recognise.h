// What the bytes given to quarnel_open are, before a player is built over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Why the size bytes at data cannot be played, as one line without the file's
// name ("the file is empty", ...); empty when they can.
std::string ModuleRefusal(const std::uint8_t* data, std::size_t size);

// The name of the layout that playable bytes are read as.
std::string FormatName(const std::uint8_t* data, std::size_t size);
