#include "player/modplayer.h"

#include <cstring>

#include "player/format.h"

// Cells read for rows outside a pattern and for order entries past the last pattern.
static const ModPattern::Event EMPTYROW[MAXCHANNELS] = {};

ModPlayer::ModPlayer(Paula* chip, std::uint8_t* image, const SoundOptions& sound, const Dialect& rules)
{
    Chip = chip;
    Rules = rules;
    BuildTables();
    std::memcpy(Name, image, TITLEBYTES);
    Name[TITLEBYTES] = 0;
    SampleSlots = SAMPLESLOTS;
    ChannelCount = ImageChannels(image);
    Chip->VoiceCount = ChannelCount;
    Load(image);
    SetSound(sound);
    Reset();
}

void ModPlayer::SetSound(const SoundOptions& sound)
{
    Sound = sound;
    Chip->SetRates(ClockRate(sound.Clock), sound.Rate);
    Chip->Separation = sound.Separation;
    Chip->Engine = sound.Engine;
    const PeriodLimits limits = SlideLimits(sound.Clock);
    MinPeriod = limits.Min;
    MaxPeriod = limits.Max;
    for (Chan& chan : Chans)
        chan.AsStored = sound.Clock != Clock::Model;
    // The frames per tick at tempo 125 are the rate / OUTFPS.
    TickScale = sound.Rate * DEFAULTTEMPO;
    AnalogCircuit circuit;
    if (sound.Filter != AnalogFilter::None)
        circuit.HighPassHz = COUPLINGHZ;
    if (sound.Filter == AnalogFilter::A500)
        circuit.LowPassHz = A500LOWPASSHZ;
    // Above half the rate the A1200's low-pass has nothing left to cut.
    if (sound.Filter == AnalogFilter::A1200 && A1200LOWPASSHZ < sound.Rate / 2.0)
        circuit.LowPassHz = A1200LOWPASSHZ;
    circuit.Led = EffectiveLed(sound) != Led::Off;
    Analog.Configure(circuit, sound.Rate, sound.GainDb);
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
    Analog.Reset();
}

int ModPlayer::Render(float* out, unsigned long frames)
{
    // Each stretch lies within one tick, so the LED switches exactly where E0x acts.
    RenderTicks(out, static_cast<int>(frames), [this](float* stretch, int n) {
        if (Analog.Active())
            Analog.Process(stretch, n, LedOn());
    });
    return 1;
}

void ModPlayer::Pass(std::int64_t frames, bool writeRing)
{
    while (frames != 0) {
        const int n = static_cast<int>(sMin<std::int64_t>(frames, TickLeft));
        if (n != 0) {
            Chip->Pass(n, writeRing);
            frames -= n;
            TickLeft -= n;
        } else {
            Tick();
            TickLeft = TickLen;
        }
    }
}

int ModPlayer::RenderProxy(void* player, float* out, unsigned long frames)
{
    return static_cast<ModPlayer*>(player)->Render(out, frames);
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
    Jumped = false;
    for (int c = 0; c < ChannelCount; c++) {
        // Tremolo, arpeggio and vibrato move the voice for this tick only.
        int tremolo = 0;
        int bend = 0;
        if (TickInRow == 0)
            FirstTick(c, cells[c]);
        else
            LaterTick(c, cells[c], tremolo, bend);
        Paula::Voice& voice = Chip->Voices[c];
        voice.Volume = sClamp(tremolo + Chans[c].Volume, 0, MAXVOLUME);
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
