// Digital models of the analogue stages between the chip and the output
// socket: the board's RC low-pass, the output coupling's high-pass and the
// switchable LED filter. They run at the output rate in single precision on
// both sides of every frame, after the resampler.
#pragma once

// The corner of an RC section, in Hz.
constexpr double RcCorner(double ohms, double farads) { return 1.0 / (2.0 * 3.14159265358979323846 * ohms * farads); }

// The Amiga 500's output low-pass: 360 ohm and 0.1 uF, 4,421 Hz.
constexpr double A500LOWPASSHZ = RcCorner(360.0, 0.1e-6);
// The Amiga 1200's: 680 ohm and 6,800 pF, 34,419 Hz.
constexpr double A1200LOWPASSHZ = RcCorner(680.0, 6800e-12);
// The output coupling of both: about 1.4 kohm and 22 uF, 5.2 Hz.
constexpr double COUPLINGHZ = RcCorner(1400.0, 22e-6);
// The LED filter: a unity-gain Sallen-Key low-pass with two 10 kohm resistors,
// 6,800 pF in the feedback and 3,900 pF to ground (3,090 Hz, Q 0.66).
constexpr double LEDOHMS = 10e3;
constexpr double LEDFEEDBACKFARADS = 6800e-12;
constexpr double LEDGROUNDFARADS = 3900e-12;

// Which sections a machine has; a corner of 0 leaves its section out.
struct AnalogCircuit {
    double LowPassHz = 0;   // one-pole low-pass corner
    double HighPassHz = 0;  // one-pole high-pass corner
    bool Led = false;       // the LED filter can be switched on
};

// y = B0 x[n] + B1 x[n-1] + A1 y[n-1], evaluated in that order.
struct OnePole {
    float B0, B1, A1;
};
// y = B0 x[n] + B1 x[n-1] + A1 y[n-1] + A2 y[n-2], evaluated in that order.
struct TwoPole {
    float B0, B1, A1, A2;
};

struct AnalogStage {
    bool LowPassOn = false;   // the circuit has a low-pass the rate can carry
    bool HighPassOn = false;
    bool LedUsed = false;     // the LED section runs, so that switching it on finds it settled
    bool GainOn = false;      // Gain is not 1
    OnePole LowPass{};
    OnePole HighPass{};
    TwoPole LedFilter{};
    float Gain = 1.0f;        // linear, after the sections
    // Per side (0 left, 1 right): the last input and output of each section.
    float LowX[2], LowY[2], HighX[2], HighY[2], LedX[2], LedY[2], LedY2[2];

    AnalogStage() { Reset(); }

    // Designs the sections for rate frames per second and sets the gain in dB.
    void Configure(const AnalogCircuit& circuit, int rate, float gainDb);
    // Back to rest: every section's input and output 0.
    void Reset();
    // False when Process would leave every float as it is.
    bool Active() const { return LowPassOn || HighPassOn || LedUsed || GainOn; }
    // Filters frames stereo frames in place; the LED section's output is used
    // while ledOn.
    void Process(float* out, int frames, bool ledOn);
};

// The analogue responses the sections model, as magnitudes at f Hz.
double OnePoleLowPassGain(double cornerHz, double f);
double OnePoleHighPassGain(double cornerHz, double f);
double LedGain(double f);
