// The sound card through PortAudio: one blocking output stream for the whole
// run, written in short blocks so that a key acts on what is heard within a
// fraction of a second. Device errors are reported as quarnel reports them
// and end the program with status 1.
#pragma once

#include <portaudio.h>

// Frames written per block: about 21 ms at 48000 frames per second.
constexpr int BLOCKFRAMES = 1024;

class AudioOut {
public:
    // Opens and starts the default output at rate frames per second. The
    // audio libraries' messages are kept off the terminal from here on.
    void Open(int rate);
    // Blocks until the device has taken the frames. A late block (an
    // underflow) is no error: the sound goes on after a gap.
    void Write(const float* frames, int count);
    // Lets what was written play out, then holds the stream; nothing is
    // written while it is held. Resume starts it again.
    void Pause();
    void Resume();
    // Plays out what was written and closes the device.
    void Finish();
    // Closes the device at once, dropping what it still holds.
    void Abort();

private:
    PaStream* Stream = nullptr;
    bool Running = false;
};
