// The sound card through PortAudio: one blocking output stream for the whole
// run, written in short blocks so that a key acts on what is heard within a
// fraction of a second. Every failure comes back as one line of text.
#pragma once

#include <portaudio.h>

#include <string>

// Frames written per block at most. A key acts between blocks, so a block
// lasts about 10 ms (BlockFrames): what is heard after a key is that, and
// what the device still holds.
constexpr int BLOCKFRAMES = 1024;
constexpr int MINBLOCKFRAMES = 64;
constexpr int BlockFrames(int rate)
{
    return rate / 100 < MINBLOCKFRAMES ? MINBLOCKFRAMES : rate / 100 > BLOCKFRAMES ? BLOCKFRAMES : rate / 100;
}

class AudioOut {
public:
    ~AudioOut() { Abort(); }

    // Opens and starts the output device that device names (empty: the
    // default) at rate frames per second; the audio libraries' messages are
    // kept off the terminal from here on. False with the reason in error.
    bool Open(int rate, const std::string& device, std::string& error);
    // Blocks until the device has taken the frames. A late block (an
    // underflow) is no error: the sound goes on after a gap. False with what
    // happened in error when the device fails.
    bool Write(const float* frames, int count, std::string& error);
    // Lets what was written play out, then holds the stream; nothing is
    // written while it is held. Resume starts it again.
    bool Pause(std::string& error);
    bool Resume(std::string& error);
    // Stops the sound at once, dropping what the device still holds; the
    // next Write starts the stream again.
    void Cut();
    // Plays out what was written and closes the device.
    void Finish();
    // Closes the device at once, dropping what it still holds.
    void Abort();

private:
    PaStream* Stream = nullptr;
    bool Running = false;
    bool Initialised = false;
};

// The output devices, as --list-devices shows them.
std::string ListOutputDevices();
