#include "paula/analog.h"

#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;
// Sections settle to exact zeros instead of running on in subnormal floats,
// which would cost many times a normal operation for as long as the silence
// lasts; this is some 400 dB below full scale.
constexpr float TINY = 1e-20f;

float Settled(float y) { return std::fabs(y) < TINY ? 0.0f : y; }

double LedCornerHz()
{
    return 1.0 / (2.0 * PI * std::sqrt(LEDOHMS * LEDOHMS * LEDFEEDBACKFARADS * LEDGROUNDFARADS));
}

double LedQ()
{
    return std::sqrt(LEDOHMS * LEDOHMS * LEDFEEDBACKFARADS * LEDGROUNDFARADS) / (LEDGROUNDFARADS * 2.0 * LEDOHMS);
}

// The poles are the analogue ones mapped exactly (z = e^(sT)); the numerator
// is chosen so that the gain is exact at 0 Hz and at half the rate (and, for
// the two-pole section, at its corner). Unlike the bilinear transform, whose
// gain falls to nothing at half the rate, this keeps the response within a
// fraction of a dB of the circuit's up to 15 kHz at 44,100 frames/s.
OnePole LowPassSection(double cornerHz, int rate)
{
    const double p = std::exp(-2.0 * PI * cornerHz / rate);
    const double nyquist = OnePoleLowPassGain(cornerHz, rate / 2.0);
    return {static_cast<float>(((1.0 - p) + nyquist * (1.0 + p)) / 2.0),
            static_cast<float>(((1.0 - p) - nyquist * (1.0 + p)) / 2.0), static_cast<float>(p)};
}

OnePole HighPassSection(double cornerHz, int rate)
{
    const double p = std::exp(-2.0 * PI * cornerHz / rate);
    const float b = static_cast<float>(OnePoleHighPassGain(cornerHz, rate / 2.0) * (1.0 + p) / 2.0);
    // B1 = -B0 exactly, so that a steady level is removed exactly.
    return {b, -b, static_cast<float>(p)};
}

TwoPole LedSection(int rate)
{
    const double w = 2.0 * PI * LedCornerHz() / rate;
    const double q = LedQ();
    const double zeta = 1.0 / (2.0 * q);
    const double r = std::exp(-zeta * w);
    const double a1 = zeta <= 1.0 ? -2.0 * r * std::cos(std::sqrt(1.0 - zeta * zeta) * w)
                                  : -2.0 * r * std::cosh(std::sqrt(zeta * zeta - 1.0) * w);
    const double a2 = r * r;
    // Squared magnitudes of the denominator at 0 and at half the rate, and
    // the weights of the cosine terms at the corner.
    const double d0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double d1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double d2 = -4.0 * a2;
    const double s = std::sin(w / 2.0) * std::sin(w / 2.0);
    const double phi0 = 1.0 - s, phi1 = s, phi2 = 4.0 * phi0 * phi1;
    const double corner = (d0 * phi0 + d1 * phi1 + d2 * phi2) * q * q;
    const double n0 = d0;
    const double n1 = (corner - n0 * phi0) / phi1;
    const double b0 = 0.5 * (std::sqrt(n0) + std::sqrt(n1));
    const double b1 = std::sqrt(n0) - b0;
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(-a1), static_cast<float>(-a2)};
}

}  // namespace

double OnePoleLowPassGain(double cornerHz, double f) { return 1.0 / std::sqrt(1.0 + (f / cornerHz) * (f / cornerHz)); }

double OnePoleHighPassGain(double cornerHz, double f)
{
    const double x = f / cornerHz;
    return x / std::sqrt(1.0 + x * x);
}

double LedGain(double f)
{
    const double x = f / LedCornerHz();
    const double q = LedQ();
    return 1.0 / std::sqrt((1.0 - x * x) * (1.0 - x * x) + (x / q) * (x / q));
}

void AnalogStage::Configure(const AnalogCircuit& circuit, int rate, float gainDb)
{
    LowPassOn = circuit.LowPassHz > 0;
    HighPassOn = circuit.HighPassHz > 0;
    LedUsed = circuit.Led;
    if (LowPassOn)
        LowPass = LowPassSection(circuit.LowPassHz, rate);
    if (HighPassOn)
        HighPass = HighPassSection(circuit.HighPassHz, rate);
    if (LedUsed)
        LedFilter = LedSection(rate);
    Gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    GainOn = Gain != 1.0f;
    Reset();
}

void AnalogStage::Reset()
{
    for (int side = 0; side < 2; side++)
        LowX[side] = LowY[side] = HighX[side] = HighY[side] = LedX[side] = LedY[side] = LedY2[side] = 0.0f;
}

void AnalogStage::Process(float* out, int frames, bool ledOn)
{
    for (int i = 0; i < 2 * frames; i++) {
        const int side = i & 1;
        float x = out[i];
        if (LowPassOn) {
            const float y = Settled(LowPass.B0 * x + LowPass.B1 * LowX[side] + LowPass.A1 * LowY[side]);
            LowX[side] = x;
            LowY[side] = y;
            x = y;
        }
        if (LedUsed) {
            const TwoPole& f = LedFilter;
            const float y = Settled(f.B0 * x + f.B1 * LedX[side] + f.A1 * LedY[side] + f.A2 * LedY2[side]);
            LedX[side] = x;
            LedY2[side] = LedY[side];
            LedY[side] = y;
            if (ledOn)
                x = y;
        }
        if (HighPassOn) {
            const float y = Settled(HighPass.B0 * x + HighPass.B1 * HighX[side] + HighPass.A1 * HighY[side]);
            HighX[side] = x;
            HighY[side] = y;
            x = y;
        }
        out[i] = GainOn ? x * Gain : x;
    }
}
