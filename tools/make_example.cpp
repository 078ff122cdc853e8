// make_example: writes the bundled example tune, a 48-second four-channel
// piece in A minor whose samples are all synthesized here.
//
//   make_example OUTPUT.mod
//
// Channel 0 plays the drums, 1 the bass, 2 the lead and 3 the plucked chord
// arpeggio; Paula puts 0 and 3 on the left, 1 and 2 on the right.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "paula/rates.h"
#include "player/modplayer.h"
#include "tools/modwriter.h"

namespace {

constexpr double TWOPI = 6.283185307179586;

enum Channel { DRUMS = 0, BASS = 1, LEAD = 2, CHORDS = 3 };
enum SampleNo { KICK = 1, SNARE = 2, HAT = 3, BASSPLUCK = 4, LEADTONE = 5, CHORDPLUCK = 6 };

constexpr int ROWSPERBAR = 16;  // four beats of four rows
constexpr int BARS = 4;         // bars per pattern
constexpr int TEMPO = 120;      // beats per minute at speed 6
constexpr int SPEED = 6;

// Bytes per waveform cycle of the pitched samples: the bass and the chords
// need the longer cycle for their low notes, the lead sits an octave higher.
constexpr int LONGCYCLE = 64;
constexpr int SHORTCYCLE = 32;

// Loudest sample byte the synthesis aims for, as a fraction of full scale.
constexpr double PEAK = 0.9;

// Note index 1 .. 60 from a name like "A-3" or "G#3"; octave 1 starts at 1712.
int NoteIndex(const char* name)
{
    static const char LETTERS[] = "C D EF G A B";
    const int semitone = static_cast<int>(std::strchr(LETTERS, name[0]) - LETTERS) + (name[1] == '#' ? 1 : 0);
    return 1 + 12 * (name[2] - '1') + semitone;
}

int Period(int noteIndex) { return BasePTable[noteIndex]; }

// The drums are written at C-4 and synthesized for the rate at which that note
// plays: a note sounds at the table period one step below the one it names.
const int DRUMNOTE = NoteIndex("C-4");
const double DRUMRATE = static_cast<double>(PAULARATE) / BasePTable[DRUMNOTE - 1];

// A plain linear congruential generator, so that the noise is the same on every build.
struct Noise {
    std::uint32_t State = 12345;
    double Next()
    {
        State = State * 1664525u + 1013904223u;
        return static_cast<double>(State >> 8) / 8388608.0 - 1.0;
    }
};

// Scales to PEAK, fades the last fadeBytes to nothing and ends on a zero byte,
// since a sample without a loop holds its last byte for as long as it plays.
std::vector<std::int8_t> Quantize(std::vector<double> wave, int fadeBytes)
{
    double top = 0.0;
    for (double v : wave)
        top = std::fmax(top, std::fabs(v));
    const int n = static_cast<int>(wave.size());
    std::vector<std::int8_t> out(n + 2, 0);
    for (int i = 0; i < n; i++) {
        const double fade = i >= n - fadeBytes ? static_cast<double>(n - i) / fadeBytes : 1.0;
        const double v = wave[i] / top * PEAK * fade;
        out[i] = static_cast<std::int8_t>(std::lround(std::fmin(127.0, std::fmax(-128.0, v * 127.0))));
    }
    return out;
}

// A kick: a sine falling from about 155 Hz to 45 Hz with a short click on top.
std::vector<std::int8_t> Kick()
{
    Noise noise;
    const int n = static_cast<int>(0.35 * DRUMRATE);
    std::vector<double> w(n);
    double phase = 0.0;
    for (int i = 0; i < n; i++) {
        const double t = i / DRUMRATE;
        phase += TWOPI * (45.0 + 110.0 * std::exp(-t / 0.03)) / DRUMRATE;
        w[i] = std::sin(phase) * std::exp(-t / 0.15) + 0.25 * noise.Next() * std::exp(-t / 0.003);
    }
    return Quantize(w, 200);
}

// A snare: a burst of noise over a short 185 Hz body. The noise is smoothed
// a little, or its top octave would hiss.
std::vector<std::int8_t> Snare()
{
    Noise noise;
    const int n = static_cast<int>(0.25 * DRUMRATE);
    std::vector<double> w(n);
    double smooth = 0.0;
    for (int i = 0; i < n; i++) {
        const double t = i / DRUMRATE;
        smooth += 0.5 * (noise.Next() - smooth);
        w[i] = 1.2 * smooth * std::exp(-t / 0.07) + 0.5 * std::sin(TWOPI * 185.0 * t) * std::exp(-t / 0.05);
    }
    return Quantize(w, 200);
}

// A closed hi-hat: differenced noise, which keeps only its upper half.
std::vector<std::int8_t> Hat()
{
    Noise noise;
    const int n = static_cast<int>(0.08 * DRUMRATE);
    std::vector<double> w(n);
    double last = 0.0;
    for (int i = 0; i < n; i++) {
        const double v = noise.Next();
        w[i] = (v - last) * std::exp(-i / DRUMRATE / 0.02);
        last = v;
    }
    return Quantize(w, 50);
}

// A plucked string by additive synthesis: harmonic k starts at 1 / k^tilt and
// dies away faster the higher it is, so the tone mellows as it fades. Every
// cycle is exactly cycleBytes long, which keeps the notes in tune.
std::vector<std::int8_t> Pluck(int cycleBytes, int cycles, int harmonics, double tilt, double decayCycles)
{
    const int n = cycleBytes * cycles;
    std::vector<double> w(n, 0.0);
    for (int k = 1; k <= harmonics; k++) {
        const double amp = 1.0 / std::pow(k, tilt);
        const double decay = decayCycles / (1.0 + 0.4 * (k - 1));
        for (int i = 0; i < n; i++) {
            const double c = static_cast<double>(i) / cycleBytes;
            w[i] += amp * std::sin(TWOPI * k * c) * std::exp(-c / decay);
        }
    }
    return Quantize(w, cycleBytes * 4);
}

// The lead: one looped cycle of a soft, slightly reedy tone.
std::vector<std::int8_t> LeadCycle()
{
    std::vector<double> w(SHORTCYCLE);
    for (int i = 0; i < SHORTCYCLE; i++) {
        const double x = TWOPI * i / SHORTCYCLE;
        w[i] = std::sin(x) + 0.3 * std::sin(2 * x) + 0.12 * std::sin(3 * x) + 0.05 * std::sin(4 * x);
    }
    std::vector<std::int8_t> out = Quantize(w, 0);
    out.resize(SHORTCYCLE);  // a loop needs no closing zero
    return out;
}

void SetSamples(ModWriterSong& song)
{
    const struct {
        int No;
        const char* Name;
        std::vector<std::int8_t> Data;
        int Volume;
        bool Loop;
    } samples[] = {
        {KICK, "kick", Kick(), 52, false},
        {SNARE, "snare", Snare(), 38, false},
        {HAT, "hat", Hat(), 24, false},
        {BASSPLUCK, "bass", Pluck(LONGCYCLE, 100, 8, 1.0, 60.0), 42, false},
        {LEADTONE, "lead", LeadCycle(), 30, true},
        {CHORDPLUCK, "chords", Pluck(LONGCYCLE, 160, 10, 1.3, 40.0), 20, false},
    };
    for (const auto& s : samples) {
        ModWriterSample& m = song.Sample(s.No);
        m.Name = s.Name;
        m.Data = s.Data;
        m.Volume = s.Volume;
        if (s.Loop)
            m.LoopLength = static_cast<int>(s.Data.size() / 2);
    }
}

// One bar's harmony: the chord pluck's note with the arpeggio that turns it
// into a triad, and the bass root.
struct Chord {
    const char* ArpNote;
    int ArpParam;
    const char* BassRoot;
};

// A lead note: first row in the pattern, name, rows it lasts.
struct LeadNote {
    int Row;
    const char* Name;
    int Rows;
};

// Drum hits, one character per row: K kick, S snare, h soft hat, H hat, '.' rest.
using DrumBar = const char*;

struct Section {
    Chord Chords[BARS];
    DrumBar Drums[BARS];
    std::vector<LeadNote> Lead;
};

constexpr int VIBRATO = 0x43;  // speed 4, depth 3: about a quarter of a semitone
constexpr int FADE = 0x02;     // volume down 2 per tick
constexpr int SOFTHAT = 12;
constexpr int HARDHAT = 22;

// The bass plays a 3-3-2 figure: root, root, octave, root, root, fifth.
const struct {
    int Row;
    int Semitones;
} BASSFIGURE[] = {{0, 0}, {3, 0}, {6, 12}, {8, 0}, {11, 0}, {14, 7}};

void WriteSection(ModWriterSong& song, int pattern, const Section& s)
{
    for (int bar = 0; bar < BARS; bar++) {
        const int top = bar * ROWSPERBAR;
        const Chord& chord = s.Chords[bar];
        for (int r = 0; r < ROWSPERBAR; r++) {
            // The arpeggio only runs on rows that carry it, so every row does.
            ModWriterCell& c = song.Cell(pattern, top + r, CHORDS);
            c = {0, 0, 0x0, chord.ArpParam};
            if (r % 2 == 0)
                c = {CHORDPLUCK, Period(NoteIndex(chord.ArpNote)), 0x0, chord.ArpParam};

            ModWriterCell& d = song.Cell(pattern, top + r, DRUMS);
            switch (s.Drums[bar][r]) {
            case 'K': d = {KICK, Period(DRUMNOTE), 0, 0}; break;
            case 'S': d = {SNARE, Period(DRUMNOTE), 0, 0}; break;
            case 'h': d = {HAT, Period(DRUMNOTE), 0xC, SOFTHAT}; break;
            case 'H': d = {HAT, Period(DRUMNOTE), 0xC, HARDHAT}; break;
            default: break;
            }
        }
        if (chord.BassRoot)
            for (const auto& f : BASSFIGURE)
                song.Cell(pattern, top + f.Row, BASS) = {BASSPLUCK, Period(NoteIndex(chord.BassRoot) + f.Semitones), 0, 0};
    }
    // Long notes settle into a vibrato and fade over their last two rows.
    for (const LeadNote& n : s.Lead) {
        song.Cell(pattern, n.Row, LEAD) = {LEADTONE, Period(NoteIndex(n.Name)), 0, 0};
        if (n.Rows < 4)
            continue;
        for (int r = n.Row + 2; r < n.Row + n.Rows; r++)
            song.Cell(pattern, r, LEAD) = r < n.Row + n.Rows - 2 ? ModWriterCell{0, 0, 0x4, VIBRATO} : ModWriterCell{0, 0, 0x6, FADE};
    }
}

// Chord voicings that move little from bar to bar: Am, F/A, C/G, G, Dm/A, E/G#.
constexpr Chord AM = {"A-3", 0x37, "A-2"};
constexpr Chord F = {"A-3", 0x38, "F-2"};
constexpr Chord C = {"G-3", 0x59, "C-3"};
constexpr Chord G = {"G-3", 0x47, "G-2"};
constexpr Chord DM = {"A-3", 0x58, "D-3"};
constexpr Chord E = {"G#3", 0x38, "E-2"};

constexpr DrumBar HATS = "K.h.h.h.h.h.h.hh";
constexpr DrumBar FILL = "K.h.h.h.S.hhS.SS";
constexpr DrumBar GROOVE = "K.h.S.h.K.hKS.hh";
constexpr DrumBar GROOVEEND = "K.h.S.h.K.hKS.SS";
constexpr DrumBar HALFTIME = "K.h.h.h.S.h.h.hK";

const std::vector<LeadNote> MELODYA = {
    {0, "E-4", 6}, {6, "D-4", 2}, {8, "C-4", 4}, {12, "B-3", 2}, {14, "C-4", 2},
    {16, "A-3", 12}, {28, "C-4", 2}, {30, "D-4", 2},
    {32, "E-4", 4}, {36, "G-4", 4}, {40, "E-4", 2}, {42, "D-4", 2}, {44, "C-4", 4},
    {48, "D-4", 8}, {56, "B-3", 4}, {60, "G-3", 4},
};
const std::vector<LeadNote> MELODYB = {
    {0, "C-4", 2}, {2, "D-4", 2}, {4, "E-4", 4}, {8, "A-4", 4}, {12, "G-4", 2}, {14, "E-4", 2},
    {16, "F-4", 4}, {20, "E-4", 4}, {24, "C-4", 8},
    {32, "G-4", 4}, {36, "E-4", 4}, {40, "G-4", 2}, {42, "A-4", 2}, {44, "G-4", 2}, {46, "E-4", 2},
    {48, "D-4", 16},
};
const std::vector<LeadNote> BRIDGE = {
    {0, "F-4", 4}, {4, "E-4", 2}, {6, "D-4", 2}, {8, "A-3", 8},
    {16, "C-4", 4}, {20, "B-3", 2}, {22, "A-3", 2}, {24, "E-3", 8},
    {32, "A-3", 2}, {34, "C-4", 2}, {36, "F-4", 4}, {40, "E-4", 4}, {44, "D-4", 2}, {46, "C-4", 2},
    {48, "B-3", 8}, {56, "G#3", 4}, {60, "B-3", 4},
};

enum Pattern { INTRO, VERSE, CHORUS, MIDDLE, LAST };

ModWriterSong Song()
{
    ModWriterSong song;
    song.Title = "quarnel example";
    SetSamples(song);
    WriteSection(song, INTRO, {{AM, F, C, G}, {HATS, HATS, HATS, FILL}, {}});
    WriteSection(song, VERSE, {{AM, F, C, G}, {GROOVE, GROOVE, GROOVE, GROOVEEND}, MELODYA});
    WriteSection(song, CHORUS, {{AM, F, C, G}, {GROOVE, GROOVE, GROOVE, GROOVEEND}, MELODYB});
    WriteSection(song, MIDDLE, {{DM, AM, F, E}, {HALFTIME, HALFTIME, HALFTIME, FILL}, BRIDGE});
    WriteSection(song, LAST, {{AM, F, C, G}, {GROOVE, GROOVE, GROOVE, FILL}, MELODYB});

    // The intro sets speed and tempo and silences the lead's last note, so
    // every pass of the loop starts alike; the last bar of the song slows
    // down into it.
    song.Cell(INTRO, 0, DRUMS).Effect = 0xF;
    song.Cell(INTRO, 0, DRUMS).Param = TEMPO;
    song.Cell(INTRO, 0, BASS).Effect = 0xF;
    song.Cell(INTRO, 0, BASS).Param = SPEED;
    song.Cell(INTRO, 0, LEAD) = {0, 0, 0xC, 0};
    song.Cell(LAST, 56, BASS).Effect = 0xF;
    song.Cell(LAST, 56, BASS).Param = 110;
    song.Cell(LAST, 60, BASS).Effect = 0xF;
    song.Cell(LAST, 60, BASS).Param = 100;

    const int order[] = {INTRO, VERSE, CHORUS, MIDDLE, VERSE, LAST};
    song.SongLength = static_cast<int>(sizeof order / sizeof order[0]);
    for (int i = 0; i < song.SongLength; i++)
        song.Orders[i] = static_cast<std::uint8_t>(order[i]);
    return song;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: make_example OUTPUT.mod\n", stderr);
        return 1;
    }
    const std::vector<std::uint8_t> bytes = WriteMod(Song());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
