// The later ticks of a row: slides, modulation, and the song-position commands.
#include "player/modplayer.h"

// A nonzero high nibble slides up, otherwise the low nibble slides down. A
// parameter of 0 is no slide: these effects have no memory.
static void VolumeSlide(ModChan& chan, int p)
{
    if (p == 0)
        return;
    if (p >> 4)
        chan.Volume = sMin(chan.Volume + (p >> 4), MAXVOLUME);
    else
        chan.Volume = sMax(chan.Volume - (p & 15), 0);
}

// Slides towards the note's own period and stops exactly on it.
static void TonePortamento(ModChan& chan)
{
    const int target = chan.GetPeriod(0, 0);
    if (target < chan.Period)
        chan.Period = sMax(chan.Period - chan.FxParam[3], target);
    else if (target > chan.Period)
        chan.Period = sMin(chan.Period + chan.FxParam[3], target);
}

// The first half of the waveform raises the period, so the pitch goes down
// first; the swing grows with the period, as the replayer's does.
static void Vibrato(ModChan& chan, int& bend)
{
    if (chan.Note != 0)
        bend = ModPlayer::Swing(chan.VibWave, chan.VibPos, chan.VibDepth, 7);
    chan.VibPos = (chan.VibPos + chan.VibSpeed) & (VIBSTEPS - 1);
}

void ModPlayer::LaterTick(int c, const Pattern::Event& cell, int& tremolo, int& bend)
{
    Chan& chan = Chans[c];
    // Jumps act on the last of the row's first Speed ticks; at speed 1 Tick
    // runs them after the first tick's effects.
    const bool lastTick = TickInRow == Speed - 1;
    const int x = cell.Param & 15;

    switch (cell.Effect) {
    case 0x0:  // arpeggio: note, +high nibble, +low nibble, in turn, for the voice alone
        if (cell.Param != 0 && chan.Note != 0) {
            const int k = TickInRow % 3;
            bend = chan.GetPeriod(k == 0 ? 0 : k == 1 ? cell.Param >> 4 : x, 0) - chan.Period;
        }
        break;
    case 0x1:  // portamento up (period down); 00 does nothing, not even the limit
        if (cell.Param != 0)
            chan.Period = sMax(MinPeriod, chan.Period - cell.Param);
        break;
    case 0x2:  // portamento down (period up)
        if (cell.Param != 0)
            chan.Period = sMin(MaxPeriod, chan.Period + cell.Param);
        break;
    case 0x3:
        TonePortamento(chan);
        break;
    case 0x4:
        Vibrato(chan, bend);
        break;
    case 0x5:  // tone portamento and volume slide
        VolumeSlide(chan, cell.Param);
        TonePortamento(chan);
        break;
    case 0x6:  // vibrato and volume slide
        VolumeSlide(chan, cell.Param);
        Vibrato(chan, bend);
        break;
    case 0x7:  // tremolo: a volume offset for the voice alone, up first
        tremolo = Swing(chan.TremWave, chan.TremPos, chan.TremDepth, 6);
        chan.TremPos = (chan.TremPos + chan.TremSpeed) & (VIBSTEPS - 1);
        break;
    case 0xA:
        VolumeSlide(chan, cell.Param);
        break;
    case 0xB:
    case 0xD:
        if (lastTick)
            RowEnd(c, cell);
        break;
    case 0xE:
        switch (cell.Param >> 4) {
        case 0x6:  // pattern loop: the mark on every tick, the loop at the end
            if (x == 0 || lastTick)
                RowEnd(c, cell);
            break;
        case 0x9:  // retrigger every x ticks; E90 never retriggers
            chan.RetrigCount += 1;
            if (chan.RetrigCount == x) {
                chan.RetrigCount = 0;
                TrigNote(c, cell);
            }
            break;
        case 0xC:  // note cut; EC0 has cut on the first tick
            if (TickInRow == x)
                chan.Volume = 0;
            break;
        case 0xD:  // note delay: the cell's own note sounds, when it has one (ED0: on the first tick)
            if (TickInRow == x) {
                if (cell.Note != 0)
                    chan.Note = cell.Note;
                TrigNote(c, cell);
            }
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void ModPlayer::RowEnd(int c, const Pattern::Event& cell)
{
    Chan& chan = Chans[c];
    const int x = cell.Param & 15;
    // Row is the row before the one to play next, as the row's end steps on
    // by one. A delayed row repeats with its position already on the target,
    // and steps past it: the target row itself is not played.
    const int before = RowDelay != 0 ? 0 : 1;
    switch (cell.Effect) {
    case 0xB:  // position jump, to row 0 once the row ends
        Row = -before;
        OrderPos = cell.Param;
        Jumped = true;
        break;
    case 0xD: {  // pattern break: the row is written as two decimal digits
        // After a jump or break in an earlier channel a break only picks
        // the row within the position already chosen.
        if (!Jumped)
            OrderPos += 1;
        const int row = 10 * (cell.Param >> 4) + x;
        Row = (row < ROWS ? row : 0) - before;
        Jumped = true;
        break;
    }
    case 0xE:  // pattern loop: E60 marks the row, E6x plays from the mark x more times
        if ((cell.Param >> 4) != 0x6)
            break;
        if (x == 0) {
            chan.LoopRow = Row;
        } else if (chan.LoopCount < x) {
            Row = chan.LoopRow - 1;
            chan.LoopCount += 1;
        } else {
            chan.LoopCount = 0;
        }
        break;
    default:
        break;
    }
}
