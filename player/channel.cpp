#include "player/modplayer.h"

ModChan::ModChan() { sZeroMem(this, sizeof *this); }

int ModChan::GetPeriod(int noteOffset, int fineOffset) const
{
    if (Note == 0)
        return 0;
    // On the real machines a note of ProTracker's three octaves takes the
    // period of its replayer's own table, which is a period off the formula
    // below in 216 of its finetuned entries.
    const int tracker = Note + noteOffset - TRACKERFIRSTNOTE;
    if (AsStored && fineOffset == 0 && tracker >= 0 && tracker < TRACKERNOTES)
        return ModPlayer::TrackerPeriods[Finetune & (FINETUNES - 1)][tracker];
    // A finetune step is an eighth of a semitone, two rows of the table;
    // sixteen rows carry into the next semitone column.
    int fine = fineOffset + 2 * Finetune + Detune;
    int n = noteOffset;
    while (fine > 7) {
        fine -= FINETUNES;
        n += 1;
    }
    while (fine < -8) {
        fine += FINETUNES;
        n -= 1;
    }
    // Note index k reads column k - 1 on the model clock, and column k where a
    // stored period plays as stored; the model never reads the last column.
    const int column = sClamp(n + Note - 1 + AsStored, 0, PTABLECOLS - 2 + AsStored);
    return ModPlayer::PTable[(fine & (FINETUNES - 1)) * PTABLECOLS + column];
}

void ModChan::SetPeriod(int noteOffset, int fineOffset)
{
    if (Note != 0)
        Period = GetPeriod(noteOffset, fineOffset);
}
