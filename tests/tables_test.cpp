// The finetuned period table, built once by the first player construction,
// and the modulation waveforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/player_rig.h"

namespace {

using Row64 = std::array<int, VIBSTEPS>;

int Period(int row, int column) { return ModPlayer::PTable[row * PTABLECOLS + column]; }

Row64 Wave(int wave)
{
    Row64 r{};
    for (int p = 0; p < VIBSTEPS; p++)
        r[p] = ModPlayer::Waveform(wave, p);
    return r;
}

// Builds the tables by constructing a player over an empty module.
void Construct() { PlayerRig rig{ModWriterSong{}}; }

}  // namespace

TEST(PeriodTable, TellingValues)
{
    Construct();
    struct Case {
        int Row;
        std::array<int, 5> Columns0To4;
        int Column13, Column59;
    };
    // Column 0 is 1814 (one semitone below 1712) finetuned like the rest.
    const Case cases[] = {
        {0, {1814, 1712, 1616, 1525, 1440}, 856, 60},
        {1, {1807, 1706, 1610, 1520, 1435}, 853, 60},
        {7, {1769, 1669, 1576, 1487, 1404}, 835, 59},
        {8, {1867, 1762, 1663, 1570, 1482}, 881, 62},
        {15, {1821, 1718, 1622, 1531, 1445}, 859, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        for (int j = 0; j < 5; j++)
            EXPECT_EQ(Period(c.Row, j), c.Columns0To4[j]) << "column " << j;
        EXPECT_EQ(Period(c.Row, 13), c.Column13);
        EXPECT_EQ(Period(c.Row, 59), c.Column59);
    }
}

TEST(PeriodTable, ColumnZeroIsARealPeriodInEveryRow)
{
    Construct();
    const int column0[16] = {1814, 1807, 1801, 1794, 1788, 1782, 1775, 1769,
                             1867, 1860, 1854, 1847, 1840, 1834, 1827, 1821};
    for (int f = 0; f < 16; f++)
        EXPECT_EQ(Period(f, 0), column0[f]) << "row " << f;
}

TEST(PeriodTable, RowZeroIsTheBaseTableAndEveryRowFallsFromLeftToRight)
{
    Construct();
    for (int j = 1; j < PTABLECOLS; j++)
        EXPECT_EQ(Period(0, j), ModPlayer::BasePTable[j]) << "column " << j;
    int shortest = Period(0, 0);
    for (int f = 0; f < 16; f++) {
        for (int j = 1; j < PTABLECOLS; j++) {
            EXPECT_LT(Period(f, j), Period(f, j - 1)) << "row " << f << " column " << j;
            shortest = std::min(shortest, Period(f, j));
        }
    }
    EXPECT_EQ(shortest, 56);  // 57 finetuned +7, in the column only stored periods reach
}

// The size of each swing; the first half of the cycle goes one way, the
// second the other.
TEST(Modulation, WaveformsAreTheReplayersHalfSineRampAndSquare)
{
    const Row64 sine = {0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                        255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24,
                        0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                        255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24};
    Row64 ramp{};
    for (int p = 0; p < VIBSTEPS; p++)
        ramp[p] = p < 32 ? 8 * p : 255 - 8 * (p - 32);
    EXPECT_EQ(Wave(0), sine);
    EXPECT_EQ(Wave(1), ramp);
    EXPECT_EQ(ramp[31], 248);
    EXPECT_EQ(ramp[32], 255);
    EXPECT_EQ(ramp[63], 7);
    for (int wave : {2, 3})
        for (int p = 0; p < VIBSTEPS; p++)
            EXPECT_EQ(ModPlayer::Waveform(wave, p), 255) << "wave " << wave << " position " << p;
}

TEST(Modulation, SwingsScaleByDepthAndTurnAtHalfCycle)
{
    struct Case {
        int Wave, Pos, Depth, Shift, Swing;
    };
    const Case cases[] = {
        {0, 16, 8, 7, 15},    // (255 x 8) >> 7
        {0, 48, 8, 7, -15},
        {0, 1, 15, 7, 2},     // (24 x 15) >> 7
        {0, 0, 15, 7, 0},
        {1, 31, 15, 7, 29},   // (248 x 15) >> 7
        {1, 32, 15, 7, -29},  // (255 x 15) >> 7
        {2, 5, 1, 7, 1},
        {3, 40, 15, 7, -29},
        {0, 16, 15, 6, 59},   // tremolo: (255 x 15) >> 6
        {2, 63, 4, 6, -15},
        {0, 16, 0, 7, 0},     // a depth never set
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModPlayer::Swing(c.Wave, c.Pos, c.Depth, c.Shift), c.Swing)
            << c.Wave << " " << c.Pos << " " << c.Depth << " " << c.Shift;
}

TEST(Tables, LaterConstructionsOnOtherThreadsSeeTheSameValues)
{
    Construct();
    const std::vector<std::int32_t> periods(ModPlayer::PTable, ModPlayer::PTable + 16 * PTABLECOLS);

    // Other modules, however odd, built side by side, leave the tables as they are.
    std::vector<std::thread> builders;
    for (int t = 0; t < 4; t++)
        builders.emplace_back([] { PlayerRig again(std::vector<std::uint8_t>(4096, 0xFF)); });
    for (std::thread& b : builders)
        b.join();

    EXPECT_EQ(std::vector<std::int32_t>(ModPlayer::PTable, ModPlayer::PTable + 16 * PTABLECOLS), periods);
}

// The formula's period for finetune k at a table column: two rows a step,
// carried into the next column past a half.
static int Formula(int k, int column)
{
    int fine = 2 * k, carry = 0;
    if (fine > 7) {
        fine -= 16;
        carry = 1;
    } else if (fine < -8) {
        fine += 16;
        carry = -1;
    }
    return Period(fine & 15, column + carry);
}

// ProTracker's own table: off the formula's periods in 216 of its 576
// finetuned entries, by one period in 192 of them and by two in 24.
TEST(TrackerPeriods, DifferFromTheFormulaIn216Entries)
{
    Construct();
    std::array<int, 3> off{};  // entries by their distance from the formula
    for (int k = -8; k <= 7; k++) {
        for (int n = 0; n < TRACKERNOTES; n++) {
            const int d = std::abs(ModPlayer::TrackerPeriods[k & 15][n] - Formula(k, TRACKERFIRSTNOTE + n));
            ASSERT_LE(d, 2) << "finetune " << k << " note " << n;
            off[d] += 1;
        }
    }
    EXPECT_EQ(off, (std::array<int, 3>{360, 192, 24}));
}

// The periods a note sounds at with each finetune: ProTracker's table on the
// real machines' clocks within its three octaves, the formula outside them
// and on the model clock (which plays a note one column down).
TEST(TrackerPeriods, NotesOfTheThreeOctavesSoundTheTablesPeriodsOnPalAndNtsc)
{
    struct Case {
        const char* What;
        ::Clock On;
        int Stored;
        std::array<int, 16> Periods;  // finetune 0 .. 7, -8 .. -1; none: the formula's at Column
        int Column;
    };
    const Case cases[] = {
        {"C-1", Clock::Pal, 856, {856, 850, 844, 838, 832, 826, 820, 814, 907, 900, 894, 887, 881, 875, 868, 862}, 0},
        {"F-1", Clock::Ntsc, 640, {640, 637, 632, 628, 623, 619, 614, 610, 678, 675, 670, 665, 660, 655, 651, 646}, 0},
        {"A#-2", Clock::Pal, 240, {240, 239, 237, 235, 233, 232, 230, 228, 254, 253, 251, 249, 247, 245, 244, 242}, 0},
        {"B-3", Clock::Ntsc, 113, {113, 113, 112, 111, 110, 109, 109, 108, 120, 119, 118, 118, 117, 116, 115, 114}, 0},
        {"B-0", Clock::Pal, 907, {}, 12},
        {"C-4", Clock::Ntsc, 107, {}, 49},
        {"C-1 on the model clock", Clock::Model, 856, {}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SoundOptions sound;
        sound.Clock = c.On;
        for (int f = 0; f < 16; f++) {
            const int k = f < 8 ? f : f - 16;
            ModWriterSong song = SongWithSample();
            song.Sample(1).Finetune = k;
            song.Cell(0, 0, 0) = {1, c.Stored, 0, 0};
            PlayerRig rig(song, sound);
            EXPECT_EQ(rig.Step()[0].Period, c.Periods[0] != 0 ? c.Periods[f] : Formula(k, c.Column))
                << "finetune " << k;
        }
    }
}
