#include "player/effects.h"
#include "player/modplayer.h"
#include "player/tables.h"
#include "util/helpers.h"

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

namespace {

// The note of every 12-bit period, so that decoding a cell costs one look-up
// instead of a search of 60 periods. The base periods fall with the note:
// walking the periods down, the nearest note only moves up, to the next one
// once that is strictly nearer (a period halfway keeps the longer one, as
// "no note" keeps a period halfway to the shortest).
struct NoteTable {
    std::uint8_t Note[PERIODS];

    NoteTable() : Note()
    {
        int k = 1;
        for (int period = PERIODS - 1; period > 0; period--) {
            while (k + 1 < BASENOTES && sAbs(period - BasePTable[k + 1]) < sAbs(period - BasePTable[k]))
                k++;
            Note[period] = static_cast<std::uint8_t>(sAbs(period - BasePTable[k]) < period ? k : 0);
        }
    }
};

}  // namespace

int ModPattern::FindNote(int period)
{
    // Built by the first call, whichever static initialiser or thread makes it.
    static const NoteTable notes;
    return notes.Note[period & (PERIODS - 1)];
}
