// Small numeric and memory routines shared by the chip model and the replayer.
// Everything is single precision: the sound path's floats are part of the
// program's contract, so no helper widens to double.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline void sZeroMem(void* mem, int bytes) { std::memset(mem, 0, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes))); }

inline float sFSqrt(float x) { return sqrtf(x); }
inline float sFSin(float x) { return sinf(x); }
inline float sFCos(float x) { return cosf(x); }
inline float sFAtan(float x) { return atanf(x); }
inline float sFPow(float base, float exponent) { return powf(base, exponent); }

// Module files store 16-bit fields big-endian; the host is little-endian.
inline void sSwapEndian(std::uint16_t& v) { v = static_cast<std::uint16_t>((v << 8) | (v >> 8)); }

template <class T> inline T sSqr(T x) { return x * x; }
// On equality both return the second argument.
template <class T> inline T sMin(T a, T b) { return a < b ? a : b; }
template <class T> inline T sMax(T a, T b) { return a > b ? a : b; }
// Bounds are not ordered first: low > high yields low for every value.
template <class T> inline T sClamp(T value, T low, T high) { return sMax(low, sMin(high, value)); }
template <class T> inline T sAbs(T x) { return x < 0 ? -x : x; }
// (b - a) * t + a, in that order: t = 0 gives exactly a.
template <class T> inline T sLerp(T a, T b, float t) { return (b - a) * t + a; }

// The float nearest to pi, formed at start-up from the maths library.
static const float sFPi = sFAtan(1.0f) * 4.0f;

// Unnormalised sinc: no pi inside the argument.
inline float sFSinc(float x) { return x == 0.0f ? 1.0f : sFSin(x) / x; }

// Raised-cosine window over the open interval (-1, 1); 0 at and beyond the ends.
inline float sFHamming(float x)
{
    if (x > -1.0f && x < 1.0f)
        return sSqr(sFCos(sFPi * x / 2.0f));
    return 0.0f;
}
