// The board a module plays on: the chip, the analogue stages after it, the
// stereo separation and the gain, set up once from the sound options. It is
// the render driver too, the one place where the replayer's ticks meet the
// chip's sound, for one thread and for many.
#pragma once

#include <cstdint>

#include "paula/analog.h"
#include "paula/paula.h"
#include "player/modplayer.h"
#include "player/soundoptions.h"

class Machine {
public:
    // The board for a module of channels channels (1 .. MAXVOICES).
    explicit Machine(const SoundOptions& sound = SoundOptions(), int channels = AMIGAVOICES);

    // Changes the options while a module plays: the analogue stages, the LED,
    // the gain and the separation at once; the chip's rates, and with them
    // its taps, only where the clock or the rate differ.
    void SetSound(const SoundOptions& sound);
    const SoundOptions& Sound() const { return Options; }
    // A chip made afresh, as it was before the module's first tick; the
    // analogue stages and the options stay as they are.
    void RestartChip();

    // Whether the LED filter sounds now, by the options and the module's E0x.
    bool LedOn(const ModPlayer& player) const
    {
        const Led led = EffectiveLed(Options);
        return led == Led::On || (led == Led::Auto && player.LedOn());
    }

    // Renders frames stereo frames of player into out, analogue stages included.
    void Render(ModPlayer& player, float* out, std::int64_t frames);
    // The same without the analogue stages: the chip's output, with
    // span(stretch, count) called after each stretch that lies within one
    // tick, so that a caller can run the stages over it in order later.
    template <class Span>
    void RenderResampled(ModPlayer& player, float* out, std::int64_t frames, Span&& span)
    {
        player.Run(frames, [&](int n, bool ticked) {
            if (ticked)
                Chip.Take(player.Voices(), player.Channels());
            Chip.Render(out, n);
            span(out, n);
            out += 2 * n;
        });
    }
    // The analogue stages over frames frames rendered with the LED as given.
    void Analogue(float* out, int frames, bool ledOn)
    {
        if (Analog.Active())
            Analog.Process(out, frames, ledOn);
    }
    // Moves player and chip on by frames frames as Render would, the chip
    // passing them by Paula::Pass with writeRing.
    void Pass(ModPlayer& player, std::int64_t frames, bool writeRing);

    Paula Chip;            // the voices and the resampler
    AnalogStage Analog;    // the stages after the chip, state included

private:
    SoundOptions Options;
};
