// The machine models: the real clocks' pitch and slide limits, output rates,
// the analogue stages measured against their circuits, the LED filter as the
// module switches it, and the gain.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/player_rig.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The defaults give a board with no output filter and the LED mode left at Default, so a test
// names only the parts it varies.
SoundOptions Sound(Clock clock, int rate = OUTRATE, AnalogFilter filter = AnalogFilter::None, Led led = Led::Default)
{
    SoundOptions s;
    s.Clock = clock;
    s.Rate = rate;
    s.Filter = filter;
    s.Led = led;
    return s;
}

// Each call builds a new rig, so two renders of one song both start from its first frame and can
// be compared float by float. The result is interleaved stereo: frame n has its left side at 2n
// and its right at 2n + 1.
std::vector<float> Rendered(const ModWriterSong& song, const SoundOptions& sound, long frames)
{
    PlayerRig rig(song, sound);
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    rig.Render(out.data(), static_cast<unsigned long>(frames));
    return out;
}

// A single-cycle square wave of 32 bytes, looped, played at a stored period.
ModWriterSong Square(int period)
{
    ModWriterSong song;
    std::vector<std::int8_t> square(32);
    for (int i = 0; i < 32; i++)
        square[i] = i < 16 ? 64 : -64;
    song.Sample(1).Data = square;
    // Loop lengths count words of two bytes, so 16 covers all 32 bytes and the wave repeats
    // without a seam.
    song.Sample(1).LoopLength = 16;
    song.Cell(0, 0, 0) = {1, period, 0, 0};
    return song;
}

// The frequency of the left side from its rising zero crossings, each placed
// between its two frames, over one second after a tenth of a second.
double MeasuredHz(const std::vector<float>& out, int rate)
{
    // The first tenth is skipped to leave out the start. The caller must supply at least 1.1
    // seconds of frames, or the loop reads past the end.
    const long from = rate / 10, to = from + rate;
    double first = -1, last = -1;
    long crossings = 0;
    for (long i = from + 1; i < to; i++) {
        const double a = out[2 * (i - 1)], b = out[2 * i];
        // Strict on one side only, so a sample of exactly zero counts as one crossing and not two.
        if (a < 0 && b >= 0) {
            // Linear interpolation between the two frames: a = -1 and b = 3 give -1 / -4, a
            // quarter of a frame after frame i - 1.
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            crossings++;
        }
    }
    // N crossings enclose N - 1 whole cycles: 101 crossings spread over 48000 frames at 48000 are
    // 100 Hz. At least two crossings are needed, since a single one gives 0 / 0, a NaN that fails
    // the comparison made with it.
    return static_cast<double>(crossings - 1) * rate / (last - first);
}

// A hundred cents make a semitone and 1200 an octave. The sign tells sharp from flat, so callers
// take the absolute value.
double Cents(double got, double want) { return 1200.0 * std::log2(got / want); }

}  // namespace

TEST(Clocks, SquareWavesSoundAtTheClockOverThePeriod)
{
    // The model plays each stored period one table step down.
    const struct {
        int Stored, Model;
    } periods[] = {{856, 907}, {428, 453}, {214, 226}, {113, 120}};
    const struct {
        Clock Machine;
        int Rate;
        double Hz;
    } clocks[] = {
        {Clock::Model, 48000, 3740000}, {Clock::Pal, 48000, 3546895},  {Clock::Ntsc, 48000, 3579545},
        {Clock::Pal, 44100, 3546895},   {Clock::Pal, 96000, 3546895},  {Clock::Ntsc, 44100, 3579545},
    };
    for (const auto& c : clocks) {
        for (const auto& p : periods) {
            const int played = c.Machine == Clock::Model ? p.Model : p.Stored;
            // One cycle is 32 bytes and each byte lasts one period of clock ticks. Stored period
            // 428 on the PAL clock gives 3546895 / 428 / 32, about 258.97 Hz; the model plays it
            // as 453, so 3740000 / 453 / 32, about 258.00 Hz.
            const double want = c.Hz / played / 32;
            // Renders 1.2 seconds, which covers the 1.1 seconds that MeasuredHz reads.
            const double got = MeasuredHz(Rendered(Square(p.Stored), Sound(c.Machine, c.Rate), c.Rate * 12 / 10), c.Rate);
            EXPECT_LT(std::fabs(Cents(got, want)), 0.5)
                << "clock " << c.Hz << " at " << c.Rate << ", period " << p.Stored << ": " << got << " Hz, want " << want;
        }
    }
}

TEST(Clocks, NotesAndSlidesStayWithinTheClocksLimits)
{
    // Portamento up by 255 from the note, then down by 255: the voice's
    // period on each tick.
    const struct {
        // Twelve ticks are two rows of six, and the slide skips the first tick of each row, so a
        // value stands once more where the rows meet. For the model: 453 - 255 = 198, then the
        // limit 120 holds; in the second row 120 + 255 = 375, 630, 885, and 1140 is held at 907.
        // The other two clocks stop at 113 and 856.
        Clock Machine;
        std::vector<int> Periods;
    } cases[] = {
        {Clock::Model, {453, 198, 120, 120, 120, 120, 120, 375, 630, 885, 907, 907}},
        {Clock::Pal, {428, 173, 113, 113, 113, 113, 113, 368, 623, 856, 856, 856}},
        {Clock::Ntsc, {428, 173, 113, 113, 113, 113, 113, 368, 623, 856, 856, 856}},
    };
    ModWriterSong song = SongWithSample();
    song.Cell(0, 0, 0) = {1, 428, 0x1, 0xFF};
    song.Cell(0, 1, 0) = {0, 0, 0x2, 0xFF};
    for (const auto& c : cases) {
        PlayerRig rig(song, Sound(c.Machine));
        std::vector<int> got;
        for (const PlayerRig::VoiceState& v : VoiceTicks(rig, 0, 12))
            got.push_back(v.Period);
        EXPECT_EQ(got, c.Periods) << "clock " << ClockRate(c.Machine);
    }
}

TEST(Rates, TicksLastTheRatesFiftiethOfASecond)
{
    for (int rate : {8000, 44100, 48000, 96000, 192000}) {
        PlayerRig rig(ModWriterSong{}, Sound(Clock::Pal, rate));
        EXPECT_EQ(rig.Player->TickFrames(), rate / 50) << rate;
        PlayerProbe::SetTempo(*rig.Player, 255);
        // Tempo 125 gives the fiftieth of a second, and other tempos scale it inversely. The
        // division truncates: 44100 * 125 / 12750 is 432.35, so 432 frames.
        EXPECT_EQ(rig.Player->TickFrames(), rate * 125 / (255 * 50)) << rate;
    }
}

// --- The analogue stages ------------------------------------------------------

namespace {

// The circuits' responses, from their parts.
double RcLowPass(double ohms, double farads, double f) { return 1.0 / std::abs(std::complex<double>(1.0, 2 * PI * f * ohms * farads)); }
// Rises from zero at 0 Hz towards one. With 1400 ohms and 22 uF the corner is near 5.2 Hz, so the
// 5 Hz probe below sees a loss of about 3 dB.
double RcHighPass(double ohms, double farads, double f)
{
    const std::complex<double> sRC(0.0, 2 * PI * f * ohms * farads);
    return std::abs(sRC / (1.0 + sRC));
}
// A second-order low-pass with unity gain at 0 Hz. These parts put its natural frequency near 3090
// Hz, where the response is about 0.66, or -3.6 dB.
double SallenKey(double f)
{
    const double r1 = 10e3, r2 = 10e3, feedback = 6800e-12, ground = 3900e-12;
    const std::complex<double> s(0.0, 2 * PI * f);
    return 1.0 / std::abs(1.0 + s * ground * (r1 + r2) + s * s * r1 * r2 * feedback * ground);
}
double A500(double f) { return RcLowPass(360, 0.1e-6, f) * RcHighPass(1400, 22e-6, f); }
double Coupling(double f) { return RcHighPass(1400, 22e-6, f); }
// The low-pass corner is near 34.4 kHz: above the 24 kHz that a 48000 rate can carry, but below
// the 48 kHz of a 96000 rate. Hence the two A1200 cases of the test expect different circuits.
double A1200(double f) { return RcLowPass(680, 6800e-12, f) * Coupling(f); }

// A click: one byte held for 113 ticks, then silence.
ModWriterSong Click()
{
    ModWriterSong song;
    song.Sample(1).Data = {100, 0, 0, 0};
    // The loop is the second word, two zero bytes, so the click sounds once and the voice then
    // repeats silence. At 113 PAL ticks the click lasts about 32 microseconds, which puts the
    // first null of its spectrum near 31 kHz, well above the highest frequency probed.
    song.Sample(1).LoopStart = 1;
    song.Sample(1).LoopLength = 1;
    song.Cell(0, 0, 0) = {1, 113, 0, 0};
    return song;
}

// One Fourier sum at a frequency that need not fall on a bin, over the left side only. It is not
// normalised, so only ratios between renders of equal length and rate mean anything.
std::complex<double> Spectrum(const std::vector<float>& out, int rate, double f)
{
    std::complex<double> sum = 0;
    for (std::size_t n = 0; n < out.size() / 2; n++)
        sum += static_cast<double>(out[2 * n]) * std::polar(1.0, -2 * PI * f * static_cast<double>(n) / rate);
    return sum;
}

}  // namespace

TEST(AnalogStages, TheMeasuredResponseIsTheCircuits)
{
    const struct {
        const char* Name;
        AnalogFilter Filter;
        Led LedMode;
        int Rate;
        std::function<double(double)> Circuit;
    } cases[] = {
        {"a500", AnalogFilter::A500, Led::Off, 48000, A500},
        {"a500", AnalogFilter::A500, Led::Off, 44100, A500},
        {"a1200, whose low-pass lies above half the rate", AnalogFilter::A1200, Led::Off, 48000, Coupling},
        {"a1200", AnalogFilter::A1200, Led::Off, 96000, A1200},
        {"led", AnalogFilter::None, Led::On, 48000, SallenKey},
        {"led", AnalogFilter::None, Led::On, 44100, SallenKey},
        {"a500 and led", AnalogFilter::A500, Led::On, 48000, [](double f) { return A500(f) * SallenKey(f); }},
    };
    for (const auto& c : cases) {
        // Two seconds: the coupling's 31 ms time constant has long died away.
        const std::vector<float> plain = Rendered(Click(), Sound(Clock::Pal, c.Rate), 2 * c.Rate);
        const std::vector<float> filtered = Rendered(Click(), Sound(Clock::Pal, c.Rate, c.Filter, c.LedMode), 2 * c.Rate);
        for (double f : {5.0, 1000.0, 3000.0, 5000.0, 10000.0, 15000.0}) {
            // Dividing by the unfiltered render cancels the click's own spectrum and all else the
            // two renders share, which leaves the response of the stages alone.
            const double got = 20 * std::log10(std::abs(Spectrum(filtered, c.Rate, f) / Spectrum(plain, c.Rate, f)));
            const double want = 20 * std::log10(c.Circuit(f));
            EXPECT_NEAR(got, want, f <= 5000 ? 1.0 : 2.0) << c.Name << " at " << c.Rate << ", " << f << " Hz";
        }
    }
}

namespace {

// A busy channel 0, and the LED switched by channel 1: E00 (on) at row 2,
// E01 (off) at row 4.
ModWriterSong LedSong()
{
    ModWriterSong song = SongWithSample();
    song.Sample(1).LoopLength = 32;
    // A new note on each row, with periods from 214 to 354, and the loop keep signal running
    // through the filter, so a switch shows in the output at once.
    for (int row = 0; row < 8; row++)
        song.Cell(0, row, 0) = {1, 214 + 20 * row, 0, 0};
    song.Cell(0, 2, 1) = {0, 0, 0xE, 0x00};
    song.Cell(0, 4, 1) = {0, 0, 0xE, 0x01};
    return song;
}

// The frames in which two renders differ: first and one past the last, or -1.
std::pair<long, long> Differing(const std::vector<float>& a, const std::vector<float>& b)
{
    long first = -1, end = -1;
    for (std::size_t i = 0; i < a.size(); i++) {
        // Compares bits, so 0.0 and -0.0 count as different.
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            if (first < 0)
                first = static_cast<long>(i / 2);
            end = static_cast<long>(i / 2) + 1;
        }
    }
    return {first, end};
}

}  // namespace

TEST(LedFilter, TheModuleSwitchesItAtExactlyItsRows)
{
    constexpr long ROW = 6 * 960;  // frames per row at speed 6, tempo 125
    constexpr long FRAMES = 8 * ROW;
    const std::vector<float> plain = Rendered(LedSong(), SoundOptions(), FRAMES);
    const struct {
        const char* Name;
        AnalogFilter Filter;
        Led LedMode;
        // Frames as Differing returns them. For auto that is 11520 to 23040: the render must leave
        // the plain one on the first frame of row 2 and match it again, bit for bit, from the
        // first frame of row 4.
        std::pair<long, long> Differs;
    } cases[] = {
        {"auto follows E00 and E01", AnalogFilter::None, Led::Auto, {2 * ROW, 4 * ROW}},
        {"off holds it off", AnalogFilter::None, Led::Off, {-1, -1}},
        {"the default without a filter is off", AnalogFilter::None, Led::Default, {-1, -1}},
        {"on holds it on (the first frame is silence)", AnalogFilter::None, Led::On, {1, FRAMES}},
    };
    for (const auto& c : cases) {
        const std::vector<float> led = Rendered(LedSong(), Sound(Clock::Model, OUTRATE, c.Filter, c.LedMode), FRAMES);
        EXPECT_EQ(Differing(led, plain), c.Differs) << c.Name;
    }
    // With a filter the default follows the module: the same as auto.
    EXPECT_EQ(Rendered(LedSong(), Sound(Clock::Model, OUTRATE, AnalogFilter::A500), FRAMES),
              Rendered(LedSong(), Sound(Clock::Model, OUTRATE, AnalogFilter::A500, Led::Auto), FRAMES));
}

TEST(AnalogStages, SplitRequestsGiveTheSameFloatsAndANewPlayerStartsAtRest)
{
    const SoundOptions sound = Sound(Clock::Pal, 44100, AnalogFilter::A500, Led::Auto);
    // Six rows of six ticks, at 882 frames a tick for 44100: long enough to take in both LED
    // switches.
    const long frames = 6 * 6 * 882;
    const std::vector<float> whole = Rendered(LedSong(), sound, frames);
    PlayerRig rig(LedSong(), sound);
    std::vector<float> split(whole.size());
    // The sizes cut inside a tick, match one exactly (882) and span several (4000), so filter
    // state must carry over from request to request.
    const long sizes[] = {1, 7, 882, 333, 4000, 2};
    for (long done = 0, i = 0; done < frames; i++) {
        // The last request shrinks to what is left, so the total is met exactly and nothing is
        // written past the end of split.
        const long n = std::min(sizes[i % 6], frames - done);
        rig.Render(&split[2 * done], static_cast<unsigned long>(n));
        done += n;
    }
    EXPECT_EQ(Differing(split, whole), std::make_pair(-1L, -1L));

    // Reset brings the LED back to rest with the song, and a new board's stages are at rest.
    PlayerProbe::Reset(*rig.Player);
    EXPECT_FALSE(rig.Player->LedOn());
    const Machine board(sound);
    for (int side = 0; side < 2; side++)
        EXPECT_EQ(std::make_tuple(board.Analog.LowY[side], board.Analog.HighY[side], board.Analog.LedY[side]),
                  std::make_tuple(0.0f, 0.0f, 0.0f));
}

TEST(Gain, ScalesEveryFloatAfterTheStages)
{
    // About three and a half rows, so it reaches past the LED's switch at row 2; with the A1200
    // filter the LED stage follows the module and is scaled too.
    constexpr long FRAMES = 20000;
    for (AnalogFilter filter : {AnalogFilter::None, AnalogFilter::A1200}) {
        SoundOptions quiet = Sound(Clock::Model, OUTRATE, filter);
        const std::vector<float> plain = Rendered(LedSong(), quiet, FRAMES);
        // -20 dB is a factor of 10^(-20/20) = 0.1.
        quiet.GainDb = -20.0f;
        const std::vector<float> scaled = Rendered(LedSong(), quiet, FRAMES);
        long wrong = 0;
        // Equality is exact, which holds only if the gain is a single multiplication of the
        // finished float. Mismatches are counted so that a failure gives one report instead of up
        // to 40000.
        for (std::size_t i = 0; i < plain.size(); i++)
            wrong += scaled[i] != plain[i] * 0.1f;
        EXPECT_EQ(wrong, 0);
    }
}
