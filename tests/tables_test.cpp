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
