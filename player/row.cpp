// The first tick of a row: the cell's sample, note and the effects that act once per row.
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

    // The sub-commands of E act on x as written: a value of 0 repeats nothing.
    const int x = cell.Param;
    switch (cell.Effect) {
    case Fx::Vibrato:  // set-up; VibratoVolumeSlide goes on with its memory
    case Fx::VibratoVolumeSlide: {
        const int p = chan.FxParam[Fx::Vibrato];
        if (p & 15)
            chan.VibDepth = p & 15;
        if (p & 0xF0)
            chan.VibSpeed = p >> 4;
        break;
    }
    case Fx::Tremolo: {  // set-up
        const int p = chan.FxParam[Fx::Tremolo];
        if (p & 15)
            chan.TremDepth = p & 15;
        if (p & 0xF0)
            chan.TremSpeed = p >> 4;
        break;
    }
    case Fx::SetVolume:
        chan.Volume = sClamp(cell.Param, 0, MAXVOLUME);
        break;
    case Fx::SetSpeed:  // speed below MINTEMPO (every value under VBlank timing), tempo from there
        SetSpeedOrTempo(cell.Param);
        break;
    case Fx::LedFilter:  // an even value switches it on, an odd one off
        LedFilter = (x & 1) == 0;
        break;
    case Fx::FineSlideUp:  // in pitch
        if (x != 0)
            chan.Period = sMax(MinPeriod, chan.Period - x);
        break;
    case Fx::FineSlideDown:
        if (x != 0)
            chan.Period = sMin(MaxPeriod, chan.Period + x);
        break;
    case Fx::VibratoWaveform:
        chan.VibWave = x & 3;
        chan.VibNoRetrig = x & 4;
        break;
    case Fx::TremoloWaveform:
        chan.TremWave = x & 3;
        chan.TremNoRetrig = x & 4;
        break;
    case Fx::Retrigger:  // a cell with a note has already been triggered
        if (x != 0 && cell.Note == 0)
            TrigNote(c, cell);
        chan.RetrigCount = 0;
        break;
    case Fx::FineVolumeUp:
        if (x != 0)
            chan.Volume = sMin(chan.Volume + x, MAXVOLUME);
        break;
    case Fx::FineVolumeDown:
        if (x != 0)
            chan.Volume = sMax(chan.Volume - x, 0);
        break;
    case Fx::NoteCut:  // EC0 cuts at once, after the row's note has started
        if (x == 0)
            chan.Volume = 0;
        break;
    case Fx::PatternDelay:  // EE0 leaves one set by another channel
        if (x != 0)
            RowDelay = x;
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
