#include "util/text.h"

// ISO 8859-1 maps 0xA0-0xFF to the code points of the same value; in UTF-8
// these take two bytes, the lead byte carrying the top two bits.
constexpr unsigned char FIRSTLATIN1 = 0xA0;
constexpr unsigned char UTF8LEAD = 0xC0;
constexpr unsigned char UTF8CONTINUATION = 0x80;
constexpr unsigned char CONTINUATIONBITS = 0x3F;
constexpr unsigned char FIRSTPRINTABLE = 0x20;  // the space
constexpr unsigned char DELETE = 0x7F;
constexpr char SHOWNFORCONTROL = '?';

std::string SanitizeText(const char* bytes, std::size_t maxBytes)
{
    std::string shown;
    for (std::size_t i = 0; i < maxBytes && bytes[i] != 0; i++) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= FIRSTLATIN1) {
            shown += static_cast<char>(UTF8LEAD | (c >> 6));
            shown += static_cast<char>(UTF8CONTINUATION | (c & CONTINUATIONBITS));
        } else if (c < FIRSTPRINTABLE || c >= DELETE) {
            shown += SHOWNFORCONTROL;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}
