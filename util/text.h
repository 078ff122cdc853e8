// Texts from module files (titles, sample names, tags) made printable.
#pragma once

#include <cstddef>
#include <string>

// The bytes up to the first zero, at most maxBytes of them, as UTF-8 read as
// ISO 8859-1 (the Amiga's character set): control codes 0x01-0x1F, 0x7F and
// 0x80-0x9F become '?', so no byte of a file can move a terminal's cursor.
std::string SanitizeText(const char* bytes, std::size_t maxBytes);
