#include "player/effects.h"
#include "player/modplayer.h"

void ModPattern::Load(const std::uint8_t* stored, int channels)
{
    for (int i = 0; i < ROWS * channels; i++) {
        const std::uint8_t* b = stored + CELLBYTES * i;
        Event& e = Events[i];
        e.SampleNo = (b[0] & 0xF0) | (b[2] >> 4);
        const DecodedCommand command = DecodeCommand(b[2] & 0x0F, b[3]);
        e.Effect = command.Command;
        e.Param = command.Param;
        e.Note = FindNote((b[0] & 0x0F) * 256 + b[1]);
    }
}

int ModPattern::FindNote(int period)
{
    // The search starts from the distance to "no note", so periods below
    // half of the shortest table period read as empty.
    int note = 0;
    int best = sAbs(period - BasePTable[0]);
    if (period == 0)
        return 0;
    for (int k = 1; k < BASENOTES; k++) {
        const int d = sAbs(period - BasePTable[k]);
        if (d < best) {
            best = d;
            note = k;
        }
    }
    return note;
}
