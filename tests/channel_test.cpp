// A channel's note and finetune turned into a period.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "tests/player_rig.h"

TEST(Channel, StartsWithEveryFieldZero)
{
    static_assert(sizeof(ModChan) == 52 * sizeof(std::int32_t), "fifty-two 32-bit fields");
    alignas(ModChan) unsigned char storage[sizeof(ModChan)];
    std::memset(storage, 0xAB, sizeof storage);
    new (storage) ModChan();
    std::int32_t fields[52];
    std::memcpy(fields, storage, sizeof fields);
    for (int i = 0; i < 52; i++)
        EXPECT_EQ(fields[i], 0) << "field " << i;
}

TEST(Channel, PeriodOfNoteFinetuneAndOffsets)
{
    PlayerRig rig{ModWriterSong{}};  // builds the period table
    constexpr int UNSET = 333;       // a period no case gives
    constexpr int NONE = -1;         // no table entry: the period is 0
    // A finetune step is two rows of the table (an eighth of a semitone), an
    // offset step one row; sixteen rows carry into the next column.
    struct Case {
        int Note, Finetune, NoteOffset, FineOffset, Row, Column;
    };
    const Case cases[] = {
        {2, 0, 0, 0, 0, 1},       // note index k reads column k - 1
        {1, 0, 0, 0, 0, 0},       // column 0 is a real period
        {25, -8, 0, 0, 0, 23},    // -8: exactly one semitone down
        {25, -1, 0, 0, 14, 24},   // -1: an eighth of a semitone down
        {25, 1, 0, 0, 2, 24},     // +1: an eighth up
        {25, 7, 0, 0, 14, 25},    // +7: an eighth short of a semitone up
        {25, 4, 0, 0, 8, 25},     // +4: half a semitone up, as row 8 (-8) of the next column
        {25, 3, 0, 0, 6, 24},
        {25, -4, 0, 0, 8, 24},    // -4: half a semitone down, no carry
        {1, -8, 0, 0, 0, 0},      // below column 0: held there
        {1, 0, -3, 0, 0, 0},
        {13, 0, 12, 0, 0, 24},    // an octave up
        {60, 0, 0, 0, 0, 59},     // column 59
        {60, 7, 0, 0, 14, 59},    // above column 59: held there
        {60, 0, 5, 0, 0, 59},
        {58, 0, 3, 0, 0, 59},
        {2, 3, 0, 1, 7, 1},       // 6 + 1 stays in the column
        {2, 3, 0, 2, 8, 2},       // 6 + 2 carries to row 8 (-8), one column up
        {3, -4, 0, -1, 7, 1},     // -8 - 1 carries to row 7, one column down
        {2, 7, 0, 8, 6, 2},       // 14 + 8 carries to row 6, one column up
        {3, -8, 0, 15, 15, 2},    // vibrato on top of -8: row 15 (-1), back in the column
        {60, 7, 0, 2, 0, 59},     // a carry past column 59 is held too
        {1, -8, 0, -1, 15, 0},    // and one below column 0
        {13, 0, 0, 15, 15, 13},   // row 15 (-1), one column up
        {14, 0, 0, -16, 0, 12},   // exactly one column down
        {25, 0, 0, 32, 0, 26},    // two carries
        {0, 0, 0, 0, NONE, 0},    // no note yet: 0 whatever the offsets
        {0, 5, 3, 7, NONE, 0},
        {0, -8, -40, -99, NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.Note << " finetune " << c.Finetune
                                        << " offsets " << c.NoteOffset << ", " << c.FineOffset);
        const int period = c.Row == NONE ? 0 : ModPlayer::PTable[c.Row * PTABLECOLS + c.Column];
        ModChan chan;
        chan.Note = c.Note;
        chan.Finetune = c.Finetune;
        chan.Period = UNSET;
        EXPECT_EQ(chan.GetPeriod(c.NoteOffset, c.FineOffset), period);
        EXPECT_EQ(chan.Period, UNSET);
        chan.SetPeriod(c.NoteOffset, c.FineOffset);
        EXPECT_EQ(chan.Period, c.Note != 0 ? period : UNSET);
    }
    // The table rows the finetunes reach, as periods of note index 25 (column 24, 453 at finetune 0).
    const int sounded[] = {ModPlayer::PTable[0 * PTABLECOLS + 23], ModPlayer::PTable[14 * PTABLECOLS + 24],
                           ModPlayer::PTable[2 * PTABLECOLS + 24], ModPlayer::PTable[14 * PTABLECOLS + 25]};
    EXPECT_EQ(std::vector<int>(std::begin(sounded), std::end(sounded)), (std::vector<int>{480, 456, 450, 431}));
}
