// Outside text as the programs print it: printable ASCII as it is, control
// bytes as '?', the upper half of ISO 8859-1 as its letters in UTF-8, ending
// at the first zero byte or the byte limit.
#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

TEST(SanitizeText, ShowsEveryByteAsText)
{
    const struct {
        std::string Bytes;
        std::size_t Max;
        std::string Shown;
    } cases[] = {
        {"Space Debris ~!", 20, "Space Debris ~!"},
        {"\x01\x09\x0a\x1b\x1f\x7f", 20, "??????"},
        {"\x80\x9b\x9f", 20, "???"},
        {"\xa0\xa9\xc4\xe4\xff", 20, "\xc2\xa0\xc2\xa9\xc3\x84\xc3\xa4\xc3\xbf"},
        {std::string("ab\0cd", 5), 20, "ab"},
        {"", 20, ""},
        // The limit counts the bytes read, not the bytes shown.
        {"0123456789abcdefghijKLMN", 20, "0123456789abcdefghij"},
        {"0123456789abcdefghi\xe4\xe4", 20, "0123456789abcdefghi\xc3\xa4"},
        {"\xe4\xe4\xe4", 2, "\xc3\xa4\xc3\xa4"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeText(c.Bytes.c_str(), c.Max), c.Shown) << c.Bytes;
}
