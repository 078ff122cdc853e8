// Every effect in one place: what it does on a row's first tick and on the
// ticks after it, side by side, and the table by command that the tick goes
// through. The note and sample of a row's first tick are read in row.cpp.
#include "player/effects.h"
#include "player/modplayer.h"

// One channel's cell on one tick, as its effect sees it. Param is the cell's
// parameter: xy, or x for E's sub-commands, which act on x as written (0
// repeats nothing).
struct EffectTick {
    ModPlayer& Player;
    int C;  // the channel, whose voice the trigger starts
    ModChan& Ch;
    const ModPattern::Event& Cell;
    int Param;
    // On later ticks, what the voice gets on top of the channel's volume and
    // period, for that tick alone: tremolo, and arpeggio or vibrato.
    int VolumeOffset = 0;
    int PeriodOffset = 0;

    EffectTick(ModPlayer& player, int c, const ModPattern::Event& cell)
        : Player(player), C(c), Ch(player.Chans[c]), Cell(cell), Param(cell.Param) {}

    // Jumps, breaks and loops act on the last of the row's first Speed
    // ticks; at speed 1 Tick runs them after the first tick's effects.
    bool LastTick() const { return Player.TickInRow == Player.Speed - 1; }

    // Slides stop at the periods of the clock's outer notes, and at the
    // volume's ends; a step of 0 is no slide, not even to the limit.
    void PitchUp(int by)
    {
        if (by != 0)
            Ch.Period = sMax(Player.MinPeriod, Ch.Period - by);
    }
    void PitchDown(int by)
    {
        if (by != 0)
            Ch.Period = sMin(Player.MaxPeriod, Ch.Period + by);
    }
    void VolumeUp(int by)
    {
        if (by != 0)
            Ch.Volume = sMin(Ch.Volume + by, MAXVOLUME);
    }
    void VolumeDown(int by)
    {
        if (by != 0)
            Ch.Volume = sMax(Ch.Volume - by, 0);
    }

    // 0xy  Arpeggio: the note, +x and +y semitones in turn, for the voice alone.
    void Arpeggio()
    {
        if (Param != 0 && Ch.Note != 0) {
            const int k = Player.TickInRow % 3;
            PeriodOffset = Ch.GetPeriod(k == 0 ? 0 : k == 1 ? Param >> 4 : Param & 15, 0) - Ch.Period;
        }
    }

    // 1xx, 2xx  Portamento: the period down (pitch up) or up by xx each later tick.
    void PortamentoUp() { PitchUp(Param); }
    void PortamentoDown() { PitchDown(Param); }

    // 3xx  Tone portamento: the cell's note is not started but slid to by
    // the speed kept from the last nonzero xx, stopping exactly on it.
    void TonePortamento()
    {
        const int target = Ch.GetPeriod(0, 0);
        const int speed = Ch.FxParam[Fx::TonePortamento];
        if (target < Ch.Period)
            Ch.Period = sMax(Ch.Period - speed, target);
        else if (target > Ch.Period)
            Ch.Period = sMin(Ch.Period + speed, target);
    }

    // 4xy  Vibrato: speed x and depth y, each kept until a nonzero one comes;
    // 6xy goes on with them. The first half of the waveform raises the
    // period, so the pitch goes down first; the swing grows with the period.
    static void SetUpSwing(int xy, std::int32_t& speed, std::int32_t& depth)
    {
        if (xy & 15)
            depth = xy & 15;
        if (xy & 0xF0)
            speed = xy >> 4;
    }
    void VibratoSetUp() { SetUpSwing(Ch.FxParam[Fx::Vibrato], Ch.VibSpeed, Ch.VibDepth); }
    void Vibrato()
    {
        if (Ch.Note != 0)
            PeriodOffset = Swing(Ch.VibWave, Ch.VibPos, Ch.VibDepth, 7);
        Ch.VibPos = (Ch.VibPos + Ch.VibSpeed) & (VIBSTEPS - 1);
    }

    // Axy  Volume slide: up by x when it is nonzero, otherwise down by y.
    void VolumeSlide()
    {
        if (Param >> 4)
            VolumeUp(Param >> 4);
        else
            VolumeDown(Param & 15);
    }

    // 5xy, 6xy  A volume slide while tone portamento or vibrato goes on.
    void ToneVolumeSlide()
    {
        VolumeSlide();
        TonePortamento();
    }
    void VibratoVolumeSlide()
    {
        VolumeSlide();
        Vibrato();
    }

    // 7xy  Tremolo: speed x and depth y as vibrato keeps them; a volume
    // offset for the voice alone, up first.
    void TremoloSetUp() { SetUpSwing(Ch.FxParam[Fx::Tremolo], Ch.TremSpeed, Ch.TremDepth); }
    void Tremolo()
    {
        VolumeOffset = Swing(Ch.TremWave, Ch.TremPos, Ch.TremDepth, 6);
        Ch.TremPos = (Ch.TremPos + Ch.TremSpeed) & (VIBSTEPS - 1);
    }

    // Cxx  Set volume, up to 64.
    void SetVolume() { Ch.Volume = sClamp(Param, 0, MAXVOLUME); }

    // Fxx  Speed below MINTEMPO (every value where the song is timed by the
    // vertical blank), tempo from there.
    void SetSpeed() { Player.SetSpeedOrTempo(Param); }

    // Row is the row before the one to play next, as the row's end steps on
    // by one. A delayed row repeats with its position already on the target,
    // and steps past it: the target row itself is not played.
    int RowBefore() const { return Player.RowDelay != 0 ? 0 : 1; }

    // Bxx  Position jump: to row 0 of song position xx, once the row ends.
    void PositionJumpLater()
    {
        if (LastTick())
            PositionJump();
    }
    void PositionJump()
    {
        Player.Row = -RowBefore();
        Player.OrderPos = Param;
        Player.Jumped = true;
    }

    // Dxy  Pattern break: to row xy of the next song position, the row
    // written as two decimal digits. After a jump or break in an earlier
    // channel a break only picks the row within the position already chosen.
    void PatternBreakLater()
    {
        if (LastTick())
            PatternBreak();
    }
    void PatternBreak()
    {
        if (!Player.Jumped)
            Player.OrderPos += 1;
        const int row = 10 * (Param >> 4) + (Param & 15);
        Player.Row = (row < ROWS ? row : 0) - RowBefore();
        Player.Jumped = true;
    }

    // E0x  LED filter: an even x switches it on, an odd one off.
    void LedFilter() { Player.LedFilter = (Param & 1) == 0; }

    // E1x, E2x  Fine slides: the period by x, once, on the first tick.
    void FineSlideUp() { PitchUp(Param); }
    void FineSlideDown() { PitchDown(Param); }

    // E4x, E7x  Waveforms: x & 3 picks sine, ramp or square; x & 4 lets a
    // trigger keep the position.
    void VibratoWaveform()
    {
        Ch.VibWave = Param & 3;
        Ch.VibNoRetrig = Param & 4;
    }
    void TremoloWaveform()
    {
        Ch.TremWave = Param & 3;
        Ch.TremNoRetrig = Param & 4;
    }

    // E6x  Pattern loop: E60 marks the row (on each later tick, and where
    // the row ends); E6x plays from the mark x more times, once the row ends.
    void PatternLoopLater()
    {
        if (Param == 0 || LastTick())
            PatternLoop();
    }
    void PatternLoop()
    {
        if (Param == 0) {
            Ch.LoopRow = Player.Row;
        } else if (Ch.LoopCount < Param) {
            Player.Row = Ch.LoopRow - 1;
            Ch.LoopCount += 1;
        } else {
            Ch.LoopCount = 0;
        }
    }

    // E9x  Retrigger: the note anew every x ticks; a cell with a note has
    // already started it on the first tick, and E90 never retriggers.
    void RetriggerFirst()
    {
        if (Param != 0 && Cell.Note == 0)
            Player.TrigNote(C, Cell);
        Ch.RetrigCount = 0;
    }
    void Retrigger()
    {
        Ch.RetrigCount += 1;
        if (Ch.RetrigCount == Param) {
            Ch.RetrigCount = 0;
            Player.TrigNote(C, Cell);
        }
    }

    // EAx, EBx  Fine volume slides: by x, once, on the first tick.
    void FineVolumeUp() { VolumeUp(Param); }
    void FineVolumeDown() { VolumeDown(Param); }

    // ECx  Note cut: the volume to 0 on tick x; EC0 cuts at once, after the
    // row's note has started.
    void NoteCutFirst()
    {
        if (Param == 0)
            Ch.Volume = 0;
    }
    void NoteCut()
    {
        if (Player.TickInRow == Param)
            Ch.Volume = 0;
    }

    // EDx  Note delay: the note starts on tick x instead of the first: the
    // cell's own, or without one the channel's last (ED0 delays nothing).
    void NoteDelay()
    {
        if (Player.TickInRow == Param) {
            if (Cell.Note != 0)
                Ch.Note = Cell.Note;
            Player.TrigNote(C, Cell);
        }
    }

    // EEx  Pattern delay: the row's ticks x more times; EE0 leaves a delay
    // another channel set.
    void PatternDelay()
    {
        if (Param != 0)
            Player.RowDelay = Param;
    }
};

namespace {

using E = EffectTick;
using Step = void (*)(E&);
// A table entry: the effect's function, called directly.
template <void (E::*effect)()>
constexpr Step Do = [](E& e) { (e.*effect)(); };

struct EffectTicks {
    int Command;
    Step First;  // the row's first tick, after its note has started
    Step Later;  // each tick after it, delayed ticks included
    Step End;    // where the row's first Speed ticks end (Later calls it; Tick at speed 1)
};

// Commands without an entry are ignored: 8, E3, E8 and EF. E5x tunes the
// cell's own note before it starts, so the note's part of the first tick
// (row.cpp) reads it.
constexpr EffectTicks EFFECTS[COMMANDS] = {
    {Fx::Arpeggio, nullptr, Do<&E::Arpeggio>, nullptr},
    {Fx::PortamentoUp, nullptr, Do<&E::PortamentoUp>, nullptr},
    {Fx::PortamentoDown, nullptr, Do<&E::PortamentoDown>, nullptr},
    {Fx::TonePortamento, nullptr, Do<&E::TonePortamento>, nullptr},
    {Fx::Vibrato, Do<&E::VibratoSetUp>, Do<&E::Vibrato>, nullptr},
    {Fx::ToneVolumeSlide, nullptr, Do<&E::ToneVolumeSlide>, nullptr},
    {Fx::VibratoVolumeSlide, Do<&E::VibratoSetUp>, Do<&E::VibratoVolumeSlide>, nullptr},
    {Fx::Tremolo, Do<&E::TremoloSetUp>, Do<&E::Tremolo>, nullptr},
    {Fx::SetPanning, nullptr, nullptr, nullptr},
    {Fx::SampleOffset, nullptr, nullptr, nullptr},  // read by the trigger
    {Fx::VolumeSlide, nullptr, Do<&E::VolumeSlide>, nullptr},
    {Fx::PositionJump, nullptr, Do<&E::PositionJumpLater>, Do<&E::PositionJump>},
    {Fx::SetVolume, Do<&E::SetVolume>, nullptr, nullptr},
    {Fx::PatternBreak, nullptr, Do<&E::PatternBreakLater>, Do<&E::PatternBreak>},
    {Fx::Extended, nullptr, nullptr, nullptr},  // never read: decoded into the rest
    {Fx::SetSpeed, Do<&E::SetSpeed>, nullptr, nullptr},
    {Fx::LedFilter, Do<&E::LedFilter>, nullptr, nullptr},
    {Fx::FineSlideUp, Do<&E::FineSlideUp>, nullptr, nullptr},
    {Fx::FineSlideDown, Do<&E::FineSlideDown>, nullptr, nullptr},
    {Fx::Glissando, nullptr, nullptr, nullptr},
    {Fx::VibratoWaveform, Do<&E::VibratoWaveform>, nullptr, nullptr},
    {Fx::SetFinetune, nullptr, nullptr, nullptr},
    {Fx::PatternLoop, nullptr, Do<&E::PatternLoopLater>, Do<&E::PatternLoop>},
    {Fx::TremoloWaveform, Do<&E::TremoloWaveform>, nullptr, nullptr},
    {Fx::UnusedE8, nullptr, nullptr, nullptr},
    {Fx::Retrigger, Do<&E::RetriggerFirst>, Do<&E::Retrigger>, nullptr},
    {Fx::FineVolumeUp, Do<&E::FineVolumeUp>, nullptr, nullptr},
    {Fx::FineVolumeDown, Do<&E::FineVolumeDown>, nullptr, nullptr},
    {Fx::NoteCut, Do<&E::NoteCutFirst>, Do<&E::NoteCut>, nullptr},
    {Fx::NoteDelay, nullptr, Do<&E::NoteDelay>, nullptr},
    {Fx::PatternDelay, Do<&E::PatternDelay>, nullptr, nullptr},
    {Fx::InvertLoop, nullptr, nullptr, nullptr},
};

constexpr bool InCommandOrder()
{
    for (int i = 0; i < COMMANDS; i++)
        if (EFFECTS[i].Command != i)
            return false;
    return true;
}
static_assert(InCommandOrder(), "the table is indexed by command");

// The part of the cell's effect that a tick runs, null where there is none;
// the decoded command is always below COMMANDS. Most cells are empty (000,
// an arpeggio of nothing) and run nothing at all.
Step PartOf(const ModPattern::Event& cell, Step EffectTicks::*part)
{
    if (cell.Effect == Fx::Arpeggio && cell.Param == 0)
        return nullptr;
    return EFFECTS[cell.Effect].*part;
}

}  // namespace

void ModPlayer::FirstTickEffect(int c, const Pattern::Event& cell)
{
    if (const Step first = PartOf(cell, &EffectTicks::First)) {
        EffectTick e(*this, c, cell);
        first(e);
    }
}

void ModPlayer::LaterTick(int c, const Pattern::Event& cell, int& tremolo, int& bend)
{
    tremolo = 0;
    bend = 0;
    if (const Step later = PartOf(cell, &EffectTicks::Later)) {
        EffectTick e(*this, c, cell);
        later(e);
        tremolo = e.VolumeOffset;
        bend = e.PeriodOffset;
    }
}

void ModPlayer::RowEnd(int c, const Pattern::Event& cell)
{
    if (const Step end = PartOf(cell, &EffectTicks::End)) {
        EffectTick e(*this, c, cell);
        end(e);
    }
}
