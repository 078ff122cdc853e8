#include "lib/recognise.h"

// Every file is read with the 31-sample, four-channel layout, as the programs
// read it; only a file without a single byte is no module at all.
std::string ModuleRefusal(const std::uint8_t*, std::size_t size)
{
    return size == 0 ? "the file is empty" : "";
}

std::string FormatName(const std::uint8_t*, std::size_t) { return "ProTracker"; }
