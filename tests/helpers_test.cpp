// The numeric helpers whose exact values the filter taps, the tables and the
// loader depend on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "util/helpers.h"

namespace {

std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST(Helpers, PiIsTheFloatNearestToPi)
{
    EXPECT_EQ(Bits(sFPi), 0x40490FDBu);
}

TEST(Helpers, SincIsExactlyOneAtZeroOnly)
{
    EXPECT_EQ(sFSinc(0.0f), 1.0f);
    EXPECT_EQ(sFSinc(-0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(sFSinc(std::numeric_limits<float>::quiet_NaN())));
    // No pi inside: the first zero is at pi itself, not at 1.
    EXPECT_EQ(Bits(sFSinc(1.0f)), Bits(sinf(1.0f)));
    EXPECT_EQ(Bits(sFSinc(2.5f)), Bits(sinf(2.5f) / 2.5f));
}

TEST(Helpers, HammingIsARaisedCosineOnTheOpenInterval)
{
    EXPECT_EQ(sFHamming(0.0f), 1.0f);
    EXPECT_NEAR(sFHamming(0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(sFHamming(-0.5f), 0.5f, 1e-6f);
    EXPECT_GT(sFHamming(std::nextafter(1.0f, 0.0f)), 0.0f);
    const float INF = std::numeric_limits<float>::infinity();
    for (float x : {1.0f, -1.0f, 1.5f, -7.0f, INF, -INF, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(Bits(sFHamming(x)), 0u) << "at " << x;
}

TEST(Helpers, MinMaxClampAndAbs)
{
    // On equality the second argument is returned: +0 and -0 compare equal
    // but keep their signs.
    EXPECT_TRUE(std::signbit(sMin(0.0f, -0.0f)));
    EXPECT_FALSE(std::signbit(sMin(-0.0f, 0.0f)));
    EXPECT_TRUE(std::signbit(sMax(0.0f, -0.0f)));
    EXPECT_FALSE(std::signbit(sMax(-0.0f, 0.0f)));
    EXPECT_EQ(sMin(2, 3), 2);
    EXPECT_EQ(sMax(2, 3), 3);

    EXPECT_EQ(sClamp(5, 0, 3), 3);
    EXPECT_EQ(sClamp(-2, 0, 3), 0);
    EXPECT_EQ(sClamp(2, 0, 3), 2);
    // Bounds the wrong way round are not swapped: low wins.
    for (int x : {-100, 3, 5, 10, 100})
        EXPECT_EQ(sClamp(x, 10, 3), 10) << "for " << x;

    EXPECT_EQ(sAbs(-7), 7);
    EXPECT_EQ(sAbs(7), 7);
}

TEST(Helpers, LerpAddsTheScaledDifferenceToTheStart)
{
    EXPECT_EQ(sLerp(2.0f, 4.0f, 0.25f), 2.5f);
    EXPECT_EQ(Bits(sLerp(0.1f, 7.3f, 0.0f)), Bits(0.1f));
    // (b - a) * t + a loses the small end point that a weighted sum would keep:
    // the order of operations is part of the sound.
    EXPECT_EQ(sLerp(1.0f, 1e-8f, 1.0f), 0.0f);
}

TEST(Helpers, SwapEndianTradesTheTwoBytes)
{
    std::uint16_t v = 0x1234;
    sSwapEndian(v);
    EXPECT_EQ(v, 0x3412);
    sSwapEndian(v);
    EXPECT_EQ(v, 0x1234);
    std::uint16_t w = 0x00FF;
    sSwapEndian(w);
    EXPECT_EQ(w, 0xFF00);
}

TEST(Helpers, ZeroMemClearsExactlyTheBytesAsked)
{
    unsigned char bytes[8];
    std::memset(bytes, 0xAA, sizeof bytes);
    sZeroMem(bytes + 2, 0);
    for (unsigned char b : bytes)
        EXPECT_EQ(b, 0xAA);
    sZeroMem(bytes + 2, 3);
    const unsigned char expected[8] = {0xAA, 0xAA, 0, 0, 0, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

}  // namespace
