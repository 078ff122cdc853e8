#include "app/play/audio.h"

#include "app/device.h"
#include "app/error.h"

namespace {

// Output latency asked of the device: what it holds is what a key is heard
// behind (a mute, a seek, the filter). 30 ms rides out a busy moment of a
// program that renders 10 ms blocks in well under one; a key that ends the
// sound drops what the device holds even where a device (ALSA's file plugin)
// still writes it out, so that sound ends within 0.05 s of the key anyway.
constexpr double LATENCY = 0.03;
constexpr int STEREO = 2;

// What went wrong, in the host's words where it has them (ALSA's for a
// failed write: "Input/output error").
std::string Reason(PaError err)
{
    if (err == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText)
            return info->errorText;
    }
    return Pa_GetErrorText(err);
}

bool Check(PaError err, const char* what, std::string& error)
{
    if (err == paNoError)
        return true;
    error = std::string(what) + ": " + Reason(err);
    return false;
}

}  // namespace

bool AudioOut::Open(int rate, const std::string& device, std::string& error)
{
    MuteLibraryChatter();
    if (!Check(Pa_Initialize(), "the audio system could not start", error))
        return false;
    Initialised = true;
    PaStreamParameters params;
    params.device = ChooseOutputDevice(device, error);
    if (params.device == paNoDevice)
        return false;
    params.channelCount = STEREO;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = LATENCY;
    params.hostApiSpecificStreamInfo = nullptr;
    if (!Check(Pa_OpenStream(&Stream, nullptr, &params, rate, BlockFrames(rate), paClipOff, nullptr, nullptr),
               "the audio device could not be opened", error)) {
        Stream = nullptr;
        return false;
    }
    return Resume(error);
}

bool AudioOut::Write(const float* frames, int count, std::string& error)
{
    if (!Running && !Resume(error))
        return false;
    const PaError err = Pa_WriteStream(Stream, frames, static_cast<unsigned long>(count));
    return err == paOutputUnderflowed || Check(err, "the audio device failed", error);
}

bool AudioOut::Pause(std::string& error)
{
    if (!Running)
        return true;
    Running = false;
    return Check(Pa_StopStream(Stream), "the audio device failed", error);
}

bool AudioOut::Resume(std::string& error)
{
    if (Running)
        return true;
    if (!Check(Pa_StartStream(Stream), "the audio device failed", error))
        return false;
    Running = true;
    return true;
}

void AudioOut::Cut()
{
    if (Running)
        Pa_AbortStream(Stream);
    Running = false;
}

void AudioOut::Finish()
{
    if (Stream) {
        std::string ignored;
        Pause(ignored);
        Pa_CloseStream(Stream);
        Stream = nullptr;
    }
    if (Initialised)
        Pa_Terminate();
    Initialised = false;
}

void AudioOut::Abort()
{
    Cut();
    if (Stream)
        Pa_CloseStream(Stream);
    Stream = nullptr;
    if (Initialised)
        Pa_Terminate();
    Initialised = false;
}

std::string ListOutputDevices()
{
    MuteLibraryChatter();
    if (Pa_Initialize() != paNoError)
        return "no audio output device found\n";
    const std::string list = OutputDeviceList();
    Pa_Terminate();
    return list;
}
