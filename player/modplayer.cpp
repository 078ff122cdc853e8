#include "player/modplayer.h"

#include <cstring>


// Cells read for rows outside a pattern and for order entries past the last pattern.
static const ModPattern::Event EMPTYROW[MAXCHANNELS] = {};

ModPlayer::ModPlayer(std::uint8_t* image, int channels, const SoundOptions& sound, const Dialect& rules)
{
    Rules = rules;
    BuildTables();
    std::memcpy(Name, image, TITLEBYTES);
    Name[TITLEBYTES] = 0;
    SampleSlots = SAMPLESLOTS;
    ChannelCount = sClamp(channels, 1, MAXCHANNELS);
    for (bool& muted : Muted)
        muted = false;
    Load(image);
    SetSound(sound);
    Reset();
}

void ModPlayer::SetSound(const SoundOptions& sound)
{
    const PeriodLimits limits = SlideLimits(sound.Clock);
    MinPeriod = limits.Min;
    MaxPeriod = limits.Max;
    for (Chan& chan : Chans)
        chan.AsStored = sound.Clock != Clock::Model;
    // The frames per tick at tempo 125 are the rate / OUTFPS.
    TickScale = sound.Rate * DEFAULTTEMPO;
}

void ModPlayer::CalcTickRate(int tempo)
{
    Tempo = tempo;
    TickLen = TickScale / (tempo * OUTFPS);
}

void ModPlayer::SetSpeedOrTempo(int param)
{
    if (param >= 1 && (param < MINTEMPO || Rules.VBlank))
        Speed = param;
    else if (param >= MINTEMPO)
        CalcTickRate(param);
}

void ModPlayer::TakeTuning(Chan& chan, const Sample& h) const
{
    // His Master's Noise tunes down by the nibble in sixteenths of a
    // semitone, not by ProTracker's eighths both ways.
    chan.Finetune = Rules.Detuned ? 0 : h.Finetune;
    chan.Detune = Rules.Detuned ? -(h.Finetune & (FINETUNES - 1)) : 0;
}

void ModPlayer::Reset()
{
    CalcTickRate(DEFAULTTEMPO);
    Speed = DEFAULTSPEED;
    TickLeft = 0;
    TickInRow = 0;
    Row = 0;
    OrderPos = 0;
    RowDelay = 0;
    Jumped = false;
    LedFilter = false;
    Shown = {OrderPos, Row, TickInRow};
}

void ModPlayer::StartAt(int position)
{
    Reset();
    for (ModChan& chan : Chans) {
        const int asStored = chan.AsStored;
        chan = ModChan();
        chan.AsStored = asStored;
    }
    OrderPos = position;
    Shown = {position, 0, 0};
}

void ModPlayer::SeekTo(int position, int row)
{
    OrderPos = position;
    Row = row;
    TickInRow = 0;
    RowDelay = 0;
    TickLeft = 0;
    Shown = {position, row, 0};
}

const ModPattern::Event* ModPlayer::CurrentRow() const
{
    const int pattern = Orders[OrderPos];
    if (pattern >= ORDERSLOTS || Row < 0 || Row >= ROWS)
        return EMPTYROW;
    return &Patterns[pattern].Events[ChannelCount * Row];
}

void ModPlayer::Tick()
{
    // All channels read the row selected here, whatever a jump in an
    // earlier channel does to Row and OrderPos.
    const Pattern::Event* cells = CurrentRow();
    // After a jump to row 0 inside a delayed row the player holds row -1 for
    // the rest of that row, which reads no cells: it shows as the row it leads into.
    Shown = {OrderPos, sMax(Row, 0), TickInRow};
    Jumped = false;
    for (int c = 0; c < ChannelCount; c++) {
        VoiceBlocks[c].Start = false;
        VoiceBlocks[c].Queue = false;
        // Tremolo, arpeggio and vibrato move the voice for this tick only.
        int tremolo = 0;
        int bend = 0;
        if (TickInRow == 0)
            FirstTick(c, cells[c]);
        else
            LaterTick(c, cells[c], tremolo, bend);
        VoiceBlock& voice = VoiceBlocks[c];
        voice.Volume = Muted[c] ? 0 : sClamp(tremolo + Chans[c].Volume, 0, MAXVOLUME);
        voice.Period = Chans[c].Period + bend;
    }
    // At speed 1 the first tick is also the last of the row's first Speed
    // ticks: the song-position commands act once every channel has done it.
    if (TickInRow == 0 && Speed == 1)
        for (int c = 0; c < ChannelCount; c++)
            RowEnd(c, cells[c]);
    Advance();
}

void ModPlayer::Advance()
{
    TickInRow += 1;
    if (TickInRow >= Speed * (RowDelay + 1)) {
        TickInRow = 0;
        Row += 1;
        RowDelay = 0;
    }
    if (Row > ROWS - 1) {
        Row = 0;
        OrderPos += 1;
    }
    // Positions past the order list wrap too, whatever the stored song length.
    if (OrderPos >= sMin(SongLength, ORDERSLOTS))
        OrderPos = 0;
}
