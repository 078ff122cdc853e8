/*
 * Builds display text byte by byte, replacing control bytes and widening Latin-1 to UTF-8.
 */
#include "util/text.h"

std::string SanitizeText(const char* bytes, std::size_t maxBytes)
{
    std::string text;
    for (std::size_t i = 0; i < maxBytes && bytes[i] != 0; i++) {
        // Unsigned, or bytes from 0x80 could compare as negative.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            text += '?';
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // Latin-1 is the first 256 code points: two UTF-8 bytes above 0x7F.
            text += static_cast<char>(0xC0 | (c >> 6));
            // For example, 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}
