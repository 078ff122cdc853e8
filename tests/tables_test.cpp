// The finetuned period table and the modulation waveforms, built once by the
// first player construction.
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

Row64 Wave(int wave, int depth)
{
    Row64 r{};
    for (int p = 0; p < VIBSTEPS; p++)
        r[p] = ModPlayer::VibTable[wave][depth - 1][p];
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
    EXPECT_EQ(shortest, 59);
}

TEST(ModulationTable, TellingRows)
{
    Construct();
    const Row64 sine1 = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                         1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0};
    const Row64 sine15 = {0, 1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 14, 15, 15,
                          15, 15, 15, 14, 14, 13, 12, 11, 10, 9, 8, 7, 5, 4, 3, 1,
                          0, -1, -3, -4, -5, -7, -8, -9, -10, -11, -12, -13, -14, -14, -15, -15,
                          -15, -15, -15, -14, -14, -13, -12, -11, -10, -9, -8, -7, -5, -4, -3, -1};
    const Row64 ramp1 = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const Row64 ramp15 = {15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8,
                          7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0,
                          0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7,
                          -8, -8, -9, -9, -10, -10, -11, -11, -12, -12, -13, -13, -14, -14, -15, -15};
    EXPECT_EQ(Wave(0, 1), sine1);
    EXPECT_EQ(Wave(0, 15), sine15);
    EXPECT_EQ(Wave(1, 1), ramp1);
    EXPECT_EQ(Wave(1, 15), ramp15);
    for (int depth : {1, 15}) {
        Row64 square;
        for (int p = 0; p < VIBSTEPS; p++)
            square[p] = p < 32 ? depth : -depth;
        EXPECT_EQ(Wave(2, depth), square) << "depth " << depth;
    }
}

TEST(ModulationTable, EveryDepthStaysWithinItselfWithTheWaveformsSymmetries)
{
    Construct();
    for (int depth = 1; depth <= VIBDEPTHS; depth++) {
        SCOPED_TRACE(depth);
        const Row64 sine = Wave(0, depth), ramp = Wave(1, depth), square = Wave(2, depth);
        EXPECT_EQ(sine[0], 0);
        EXPECT_EQ(sine[32], 0);
        EXPECT_EQ(*std::max_element(sine.begin(), sine.end()), depth);
        for (int p = 0; p < VIBSTEPS; p++) {
            if (p < 32) {
                EXPECT_EQ(sine[p + 32], -sine[p]) << "sine " << p;
            }
            EXPECT_EQ(ramp[63 - p], -ramp[p]) << "ramp " << p;
            EXPECT_EQ(square[p], p < 32 ? depth : -depth) << "square " << p;
            EXPECT_LE(std::abs(ramp[p]), depth);
        }
        EXPECT_EQ(ramp[0], depth);
    }
}

TEST(Tables, LaterConstructionsOnOtherThreadsSeeTheSameValues)
{
    Construct();
    const std::vector<std::int32_t> periods(ModPlayer::PTable, ModPlayer::PTable + 16 * PTABLECOLS);
    const std::int32_t* vib = &ModPlayer::VibTable[0][0][0];
    const std::vector<std::int32_t> waves(vib, vib + VIBWAVES * VIBDEPTHS * VIBSTEPS);

    // Other modules, however odd, built side by side, leave the tables as they are.
    std::vector<std::thread> builders;
    for (int t = 0; t < 4; t++)
        builders.emplace_back([] { PlayerRig again(std::vector<std::uint8_t>(4096, 0xFF)); });
    for (std::thread& b : builders)
        b.join();

    EXPECT_EQ(std::vector<std::int32_t>(ModPlayer::PTable, ModPlayer::PTable + 16 * PTABLECOLS), periods);
    EXPECT_EQ(std::vector<std::int32_t>(vib, vib + VIBWAVES * VIBDEPTHS * VIBSTEPS), waves);
}
