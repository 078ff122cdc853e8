// Text that comes from outside (a module's title, a sample's name, a file
// name) is shown, never obeyed: a terminal must not take any of it as a
// control sequence.
#pragma once

#include <cstddef>
#include <string>

// The bytes up to the first zero byte, at most maxBytes of them, as UTF-8:
// printable ASCII as it is, the control bytes 0x01-0x1F, 0x7F and 0x80-0x9F
// as '?', and 0xA0-0xFF as the ISO 8859-1 letters that Amiga software wrote.
std::string SanitizeText(const char* bytes, std::size_t maxBytes);
// A whole text the same way, with no limit: a file name, a line of a message.
inline std::string SanitizeText(const std::string& text) { return SanitizeText(text.c_str(), text.size()); }
