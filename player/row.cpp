// The first tick of a row: the cell's sample and note, then its effect's
// first tick (effects.cpp).
#include "player/effects.h"
#include "player/modplayer.h"

// Note delay keeps the cell's note for its own, later trigger; ED0 delays nothing.
static bool IsNoteDelay(const ModPlayer::Pattern::Event& cell) { return cell.Effect == Fx::NoteDelay && cell.Param != 0; }

// A finetune nibble as stored, 0 .. 15, as -8 .. 7.
static int SignedFinetune(int nibble) { return nibble > 7 ? nibble - FINETUNES : nibble; }

void ModPlayer::FirstTick(int c, const Pattern::Event& cell)
{
    Chan& chan = Chans[c];

    // A sample number sets volume and finetune at once; the sample itself
    // sounds from the next trigger, or from the end of the block the voice
    // is playing (below). Numbers past the last slot are ignored.
    const bool named = cell.SampleNo != 0 && cell.SampleNo < SampleSlots;
    if (named) {
        const Sample& h = Header(cell.SampleNo);
        chan.SampleNo = cell.SampleNo;
        TakeTuning(chan, h);
        chan.Volume = h.Volume;
    }
    if (cell.Param != 0 && cell.Effect < STOREDCOMMANDS)
        chan.FxParam[cell.Effect] = cell.Param;
    // E5x tunes the cell's own note.
    if (cell.Effect == Fx::SetFinetune)
        chan.Finetune = SignedFinetune(cell.Param);
    if (cell.Note != 0 && !IsNoteDelay(cell)) {
        chan.Note = cell.Note;
        TrigNote(c, cell);
    }

    FirstTickEffect(c, cell);

    // The replayer writes a named sample's loop into the chip's registers
    // whether a note starts or not; after a trigger that is the loop the
    // trigger queued, so only a cell without one changes what follows.
    if (named)
        QueueSample(c, cell.SampleNo);
}
