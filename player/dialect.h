// Where trackers read the same pattern and sample bytes differently: what
// recognition tells the replayer beyond the layout.
#pragma once

struct Dialect {
    // Every Fxx sets the speed: the song was timed by the display's vertical
    // blank, at 50 ticks a second, instead of by a CIA timer.
    bool VBlank = false;
    // A sample's finetune nibble n tunes it n sixteenths of a semitone down
    // instead of by ProTracker's finetune (His Master's Noise).
    bool Detuned = false;
};
