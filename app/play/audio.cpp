#include "app/play/audio.h"

#include <cstdio>

#include "app/error.h"

namespace {

// Output latency asked of the device: enough to ride out a busy moment,
// short enough that a key is heard within 0.2 s together with one block.
constexpr double LATENCY = 0.1;
constexpr int STEREO = 2;

void Check(PaError err)
{
    if (err != paNoError)
        error(err);
}

}  // namespace

void AudioOut::Open(int rate)
{
    MuteLibraryChatter();
    Check(Pa_Initialize());
    PaStreamParameters params;
    params.device = Pa_GetDefaultOutputDevice();
    if (params.device == paNoDevice) {
        std::fputs("Error: No default output device.\n", ReportStream());
        error(paNoError);
    }
    params.channelCount = STEREO;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = LATENCY;
    params.hostApiSpecificStreamInfo = nullptr;
    Check(Pa_OpenStream(&Stream, nullptr, &params, rate, BLOCKFRAMES, paClipOff, nullptr, nullptr));
    Resume();
}

void AudioOut::Write(const float* frames, int count)
{
    const PaError err = Pa_WriteStream(Stream, frames, static_cast<unsigned long>(count));
    if (err != paNoError && err != paOutputUnderflowed)
        error(err);
}

void AudioOut::Pause()
{
    if (!Running)
        return;
    Check(Pa_StopStream(Stream));
    Running = false;
}

void AudioOut::Resume()
{
    if (Running)
        return;
    Check(Pa_StartStream(Stream));
    Running = true;
}

void AudioOut::Finish()
{
    if (!Stream)
        return;
    Pause();
    Check(Pa_CloseStream(Stream));
    Stream = nullptr;
    Pa_Terminate();
}

void AudioOut::Abort()
{
    if (!Stream)
        return;
    Pa_AbortStream(Stream);
    Pa_CloseStream(Stream);
    Stream = nullptr;
    Running = false;
    Pa_Terminate();
}
