// Names from outside as every program shows them. A file name or an
// argument is meant to be UTF-8 and is shown as it is where it is that: every
// well-formed character as it stands, the control characters (C0, DEL and
// C1) as '?', and each byte that is not part of a well-formed character
// (overlong forms and surrogates included) as U+FFFD. It never drives the
// terminal.
#pragma once

#include <string>

std::string ShownText(const std::string& text);

// The same text with nothing replaced but the bytes that are not UTF-8 (as
// U+FFFD), for formats that escape the rest themselves (JSON).
std::string ValidUtf8(const std::string& text);

// Whether the locale's character set (LC_CTYPE, as the environment sets it)
// is UTF-8; asked once.
bool LocaleIsUtf8();

// A well-formed UTF-8 text in the locale's character set: as it is for
// UTF-8, with '?' for each character past ASCII elsewhere.
std::string InLocale(const std::string& utf8);
