#include "app/shown.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace {

const char REPLACEMENT[] = "\xef\xbf\xbd";   // U+FFFD in UTF-8
constexpr char SHOWNFORCONTROL = '?';
constexpr char32_t FIRSTPRINTABLE = 0x20, DELETE = 0x7F, FIRSTC1 = 0x80, LASTC1 = 0x9F;
constexpr unsigned char CONTINUATIONMASK = 0xC0, CONTINUATION = 0x80, CONTINUATIONBITS = 0x3F;

// The length of the well-formed UTF-8 character at text[at] (1 to 4 bytes),
// with its code point in c; 0 when the bytes there are not one. The second
// byte's ranges are those that rule out overlong forms, surrogates and code
// points past U+10FFFF (RFC 3629, section 4).
std::size_t Utf8Character(const std::string& text, std::size_t at, char32_t& c)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - at < length || byte(1) < low || byte(1) > high)
        return 0;
    c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; i++) {
        if ((byte(i) & CONTINUATIONMASK) != CONTINUATION)
            return 0;
        c = c << 6 | (byte(i) & CONTINUATIONBITS);
    }
    return length;
}

std::string Utf8Shown(const std::string& text, bool controls)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t n = Utf8Character(text, at, c);
        if (n == 0) {
            shown += REPLACEMENT;
            at++;
        } else {
            if (controls && (c < FIRSTPRINTABLE || c == DELETE || (c >= FIRSTC1 && c <= LASTC1)))
                shown += SHOWNFORCONTROL;
            else
                shown.append(text, at, n);
            at += n;
        }
    }
    return shown;
}

}  // namespace

std::string ShownText(const std::string& text) { return Utf8Shown(text, true); }

std::string ValidUtf8(const std::string& text) { return Utf8Shown(text, false); }

bool LocaleIsUtf8()
{
    static const bool utf8 = [] {
        std::setlocale(LC_CTYPE, "");
        const char* set = nl_langinfo(CODESET);
        const bool is = set && std::strcmp(set, "UTF-8") == 0;
        // Only the question was the locale's; everything else stays as in C.
        std::setlocale(LC_CTYPE, "C");
        return is;
    }();
    return utf8;
}

std::string InLocale(const std::string& utf8)
{
    if (LocaleIsUtf8())
        return utf8;
    std::string shown;
    for (const char b : utf8) {
        const unsigned char c = static_cast<unsigned char>(b);
        if (c < CONTINUATION)
            shown += b;
        else if ((c & CONTINUATIONMASK) != CONTINUATION)
            shown += SHOWNFORCONTROL;
    }
    return shown;
}
