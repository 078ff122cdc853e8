// The first tick of a row: the cell's sample, note and the effects that act once per row.
#include "player/modplayer.h"

// Note delay keeps the cell's note for its own, later trigger; ED0 delays nothing.
static bool IsNoteDelay(const ModPlayer::Pattern::Event& cell)
{
    return cell.Effect == 14 && (cell.Param >> 4) == 13 && (cell.Param & 15) != 0;
}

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
    if (cell.Param != 0)
        chan.FxParam[cell.Effect] = cell.Param;
    // E5x tunes the cell's own note.
    if (cell.Effect == 0xE && (cell.Param >> 4) == 0x5)
        chan.Finetune = SignedFinetune(cell.Param & 15);
    if (cell.Note != 0 && !IsNoteDelay(cell)) {
        chan.Note = cell.Note;
        TrigNote(c, cell);
    }

    const int x = cell.Param & 15;
    switch (cell.Effect) {
    case 0x4:  // vibrato set-up; 6 shares its memory
    case 0x6: {
        const int p = chan.FxParam[4];
        if (p & 15)
            chan.VibDepth = p & 15;
        if (p & 0xF0)
            chan.VibSpeed = p >> 4;
        break;
    }
    case 0x7: {  // tremolo set-up
        const int p = chan.FxParam[7];
        if (p & 15)
            chan.TremDepth = p & 15;
        if (p & 0xF0)
            chan.TremSpeed = p >> 4;
        break;
    }
    case 0xC:  // set volume
        chan.Volume = sClamp(cell.Param, 0, MAXVOLUME);
        break;
    case 0xE: {
        // The sub-commands act on x as written: a value of 0 repeats nothing.
        const int sub = cell.Param >> 4;
        if (x != 0)
            chan.ExtParam[sub] = x;
        switch (sub) {
        case 0x0:  // LED filter: an even value switches it on, an odd one off
            LedFilter = (x & 1) == 0;
            break;
        case 0x1:  // fine slide up in pitch
            if (x != 0)
                chan.Period = sMax(MinPeriod, chan.Period - x);
            break;
        case 0x2:  // fine slide down in pitch
            if (x != 0)
                chan.Period = sMin(MaxPeriod, chan.Period + x);
            break;
        case 0x4:  // vibrato waveform
            chan.VibWave = x & 3;
            chan.VibNoRetrig = x & 4;
            break;
        case 0x7:  // tremolo waveform
            chan.TremWave = x & 3;
            chan.TremNoRetrig = x & 4;
            break;
        case 0x9:  // retrigger: a cell with a note has already been triggered
            if (x != 0 && cell.Note == 0)
                TrigNote(c, cell);
            chan.RetrigCount = 0;
            break;
        case 0xA:  // fine volume up
            if (x != 0)
                chan.Volume = sMin(chan.Volume + x, MAXVOLUME);
            break;
        case 0xB:  // fine volume down
            if (x != 0)
                chan.Volume = sMax(chan.Volume - x, 0);
            break;
        case 0xC:  // EC0 cuts at once, after the row's note has started
            if (x == 0)
                chan.Volume = 0;
            break;
        case 0xE:  // row delay; EE0 leaves one set by another channel
            if (x != 0)
                RowDelay = x;
            break;
        default:
            break;
        }
        break;
    }
    case 0xF:
        SetSpeedOrTempo(cell.Param);
        break;
    default:
        break;
    }

    // The replayer writes a named sample's loop into the chip's registers
    // whether a note starts or not; after a trigger that is the loop the
    // trigger queued, so only a cell without one changes what follows.
    if (named)
        QueueSample(c, cell.SampleNo);
}
