// The later ticks of a row: slides, modulation, and the song-position commands.
#include "player/effects.h"
#include "player/modplayer.h"

// A nonzero high nibble slides up, otherwise the low nibble slides down. A
// parameter of 0 is no slide: these effects have no memory.
static void SlideVolume(ModChan& chan, int p)
{
    if (p == 0)
        return;
    if (p >> 4)
        chan.Volume = sMin(chan.Volume + (p >> 4), MAXVOLUME);
    else
        chan.Volume = sMax(chan.Volume - (p & 15), 0);
}

// Slides towards the note's own period and stops exactly on it.
static void SlideToNote(ModChan& chan)
{
    const int target = chan.GetPeriod(0, 0);
    if (target < chan.Period)
        chan.Period = sMax(chan.Period - chan.FxParam[3], target);
    else if (target > chan.Period)
        chan.Period = sMin(chan.Period + chan.FxParam[3], target);
}

// The first half of the waveform raises the period, so the pitch goes down
// first; the swing grows with the period, as the replayer's does.
static void Vibrate(ModChan& chan, int& bend)
{
    if (chan.Note != 0)
        bend = Swing(chan.VibWave, chan.VibPos, chan.VibDepth, 7);
    chan.VibPos = (chan.VibPos + chan.VibSpeed) & (VIBSTEPS - 1);
}

void ModPlayer::LaterTick(int c, const Pattern::Event& cell, int& tremolo, int& bend)
{
    Chan& chan = Chans[c];
    // Jumps act on the last of the row's first Speed ticks; at speed 1 Tick
    // runs them after the first tick's effects.
    const bool lastTick = TickInRow == Speed - 1;
    const int x = cell.Param;  // of E's sub-commands

    switch (cell.Effect) {
    case Fx::Arpeggio:  // note, +high nibble, +low nibble, in turn, for the voice alone
        if (cell.Param != 0 && chan.Note != 0) {
            const int k = TickInRow % 3;
            bend = chan.GetPeriod(k == 0 ? 0 : k == 1 ? cell.Param >> 4 : cell.Param & 15, 0) - chan.Period;
        }
        break;
    case Fx::PortamentoUp:  // period down; 00 does nothing, not even the limit
        if (cell.Param != 0)
            chan.Period = sMax(MinPeriod, chan.Period - cell.Param);
        break;
    case Fx::PortamentoDown:  // period up
        if (cell.Param != 0)
            chan.Period = sMin(MaxPeriod, chan.Period + cell.Param);
        break;
    case Fx::TonePortamento:
        SlideToNote(chan);
        break;
    case Fx::Vibrato:
        Vibrate(chan, bend);
        break;
    case Fx::ToneVolumeSlide:
        SlideVolume(chan, cell.Param);
        SlideToNote(chan);
        break;
    case Fx::VibratoVolumeSlide:
        SlideVolume(chan, cell.Param);
        Vibrate(chan, bend);
        break;
    case Fx::Tremolo:  // a volume offset for the voice alone, up first
        tremolo = Swing(chan.TremWave, chan.TremPos, chan.TremDepth, 6);
        chan.TremPos = (chan.TremPos + chan.TremSpeed) & (VIBSTEPS - 1);
        break;
    case Fx::VolumeSlide:
        SlideVolume(chan, cell.Param);
        break;
    case Fx::PositionJump:
    case Fx::PatternBreak:
        if (lastTick)
            RowEnd(c, cell);
        break;
    case Fx::PatternLoop:  // the mark on every tick, the loop at the end
        if (x == 0 || lastTick)
            RowEnd(c, cell);
        break;
    case Fx::Retrigger:  // every x ticks; E90 never retriggers
        chan.RetrigCount += 1;
        if (chan.RetrigCount == x) {
            chan.RetrigCount = 0;
            TrigNote(c, cell);
        }
        break;
    case Fx::NoteCut:  // EC0 has cut on the first tick
        if (TickInRow == x)
            chan.Volume = 0;
        break;
    case Fx::NoteDelay:  // the cell's own note sounds, when it has one (ED0: on the first tick)
        if (TickInRow == x) {
            if (cell.Note != 0)
                chan.Note = cell.Note;
            TrigNote(c, cell);
        }
        break;
    default:
        break;
    }
}

void ModPlayer::RowEnd(int c, const Pattern::Event& cell)
{
    Chan& chan = Chans[c];
    // Row is the row before the one to play next, as the row's end steps on
    // by one. A delayed row repeats with its position already on the target,
    // and steps past it: the target row itself is not played.
    const int before = RowDelay != 0 ? 0 : 1;
    switch (cell.Effect) {
    case Fx::PositionJump:  // to row 0 once the row ends
        Row = -before;
        OrderPos = cell.Param;
        Jumped = true;
        break;
    case Fx::PatternBreak: {  // the row is written as two decimal digits
        // After a jump or break in an earlier channel a break only picks
        // the row within the position already chosen.
        if (!Jumped)
            OrderPos += 1;
        const int row = 10 * (cell.Param >> 4) + (cell.Param & 15);
        Row = (row < ROWS ? row : 0) - before;
        Jumped = true;
        break;
    }
    case Fx::PatternLoop: {  // E60 marks the row, E6x plays from the mark x more times
        const int x = cell.Param;
        if (x == 0) {
            chan.LoopRow = Row;
        } else if (chan.LoopCount < x) {
            Row = chan.LoopRow - 1;
            chan.LoopCount += 1;
        } else {
            chan.LoopCount = 0;
        }
        break;
    }
    default:
        break;
    }
}
