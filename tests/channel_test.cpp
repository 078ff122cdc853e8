// A channel's note and finetune turned into a period.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "tests/player_rig.h"

TEST(Channel, StartsWithEveryFieldZero)
{
    static_assert(sizeof(ModChan) == 51 * sizeof(std::int32_t), "fifty-one 32-bit fields");
    alignas(ModChan) unsigned char storage[sizeof(ModChan)];
    std::memset(storage, 0xAB, sizeof storage);
    new (storage) ModChan();
    std::int32_t fields[51];
    std::memcpy(fields, storage, sizeof fields);
    for (int i = 0; i < 51; i++)
        EXPECT_EQ(fields[i], 0) << "field " << i;
}

TEST(Channel, PeriodOfNoteFinetuneAndOffsets)
{
    PlayerRig rig{ModWriterSong{}};  // builds the period table
    constexpr int UNSET = 333;       // a period no case gives
    struct Case {
        int Note, Finetune, NoteOffset, FineOffset, Period;
    };
    const Case cases[] = {
        {2, 0, 0, 0, 1712},     // note index k reads column k - 1
        {1, 0, 0, 0, 1814},     // column 0 is a real period
        {1, -8, 0, 0, 1867},
        {1, 7, 0, 0, 1769},
        {1, 0, -3, 0, 1814},    // below column 0: held there
        {13, 0, 12, 0, 453},    // an octave up
        {60, 0, 0, 0, 60},      // column 59
        {60, 7, 0, 0, 59},
        {60, 0, 5, 0, 60},      // above column 59: held there
        {58, 0, 3, 0, 60},
        {2, 7, 0, 1, 1663},     // 7 + 1 carries to row 8 (-8), one column up
        {3, -8, 0, -1, 1669},   // -8 - 1 carries to row 7, one column down
        {2, 7, 0, 15, 1581},    // 7 + 15 carries to row 6, one column up
        {60, 7, 0, 1, 62},      // a carry past column 59 is held too
        {1, -8, 0, -1, 1769},   // and one below column 0
        {13, 0, 0, 15, 859},    // row 15 (-1), one column up
        {14, 0, 0, -16, 907},   // exactly one column down
        {25, 0, 0, 32, 404},    // two carries
        {0, 0, 0, 0, 0},        // no note yet: 0 whatever the offsets
        {0, 5, 3, 7, 0},
        {0, -8, -40, -99, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.Note << " finetune " << c.Finetune
                                        << " offsets " << c.NoteOffset << ", " << c.FineOffset);
        ModChan chan;
        chan.Note = c.Note;
        chan.Finetune = c.Finetune;
        chan.Period = UNSET;
        EXPECT_EQ(chan.GetPeriod(c.NoteOffset, c.FineOffset), c.Period);
        EXPECT_EQ(chan.Period, UNSET);
        chan.SetPeriod(c.NoteOffset, c.FineOffset);
        EXPECT_EQ(chan.Period, c.Note != 0 ? c.Period : UNSET);
    }
}
