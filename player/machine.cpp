#include "player/machine.h"

#include <memory>

namespace {

AnalogCircuit CircuitOf(const SoundOptions& sound)
{
    AnalogCircuit circuit;
    if (sound.Filter != AnalogFilter::None)
        circuit.HighPassHz = COUPLINGHZ;
    if (sound.Filter == AnalogFilter::A500)
        circuit.LowPassHz = A500LOWPASSHZ;
    // Above half the rate the A1200's low-pass has nothing left to cut.
    if (sound.Filter == AnalogFilter::A1200 && A1200LOWPASSHZ < sound.Rate / 2.0)
        circuit.LowPassHz = A1200LOWPASSHZ;
    circuit.Led = EffectiveLed(sound) != Led::Off;
    return circuit;
}

}  // namespace

Machine::Machine(const SoundOptions& sound, int channels) : Chip(ClockRate(sound.Clock), sound.Rate), Options(sound)
{
    Chip.VoiceCount = channels;
    Chip.Separation = sound.Separation;
    Chip.Engine = sound.Engine;
    Analog.Configure(CircuitOf(sound), sound.Rate, sound.GainDb);
}

void Machine::SetSound(const SoundOptions& sound)
{
    if (sound.Clock != Options.Clock || sound.Rate != Options.Rate)
        Chip.SetRates(ClockRate(sound.Clock), sound.Rate);
    Options = sound;
    Chip.Separation = sound.Separation;
    Chip.Engine = sound.Engine;
    Analog.Configure(CircuitOf(sound), sound.Rate, sound.GainDb);
}

void Machine::RestartChip()
{
    // On the heap: the chip is too large for a host thread's stack.
    const auto fresh = std::make_unique<Paula>(ClockRate(Options.Clock), Options.Rate);
    fresh->VoiceCount = Chip.VoiceCount;
    fresh->Separation = Options.Separation;
    fresh->Engine = Options.Engine;
    Chip = *fresh;
}

void Machine::Render(ModPlayer& player, float* out, std::int64_t frames)
{
    // Each stretch lies within one tick, so the LED switches exactly where E0x acts.
    RenderResampled(player, out, frames, [&](float* stretch, int n) { Analogue(stretch, n, LedOn(player)); });
}

void Machine::Pass(ModPlayer& player, std::int64_t frames, bool writeRing)
{
    player.Run(frames, [&](int n, bool ticked) {
        if (ticked)
            Chip.Take(player.Voices(), player.Channels());
        Chip.Pass(n, writeRing);
    });
}
