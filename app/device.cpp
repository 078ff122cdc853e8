/*
 * Turns what the user typed into a PortAudio device index, and lists devices under those same
 * indices. Devices without output channels are passed over in both, so the numbers shown can have
 * gaps.
 */
#include "app/device.h"

#include "app/shown.h"
#include "app/args.h"

namespace {

bool IsOutput(PaDeviceIndex i)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    return info && info->maxOutputChannels > 0;
}

}  // namespace

PaDeviceIndex ChooseOutputDevice(const std::string& wanted, std::string& error)
{
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (wanted.empty()) {
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        if (device == paNoDevice)
            error = "no audio output device found; see --list-devices";
        return device;
    }
    std::int64_t number = 0;
    // With 4 devices, "4" passes ParseCount and is then refused as a number, while "5" fails it
    // and is looked up as a name.
    if (ParseCount(wanted, count, number)) {
        if (number < count && IsOutput(static_cast<PaDeviceIndex>(number)))
            return static_cast<PaDeviceIndex>(number);
        error = "--device " + wanted + ": there is no output device of that number; see --list-devices";
        return paNoDevice;
    }
    // Two passes, so that an exact name wins over an earlier device that merely contains it: "USB"
    // picks the device "USB" even when "USB Audio" has a lower index.
    for (int exact = 1; exact >= 0; exact--)
        for (PaDeviceIndex i = 0; i < count; i++) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!IsOutput(i) || !info->name)
                continue;
            const std::string name = info->name;
            if (exact ? name == wanted : name.find(wanted) != std::string::npos)
                return i;
        }
    error = "--device " + ShownText(wanted) + ": no output device has that name; see --list-devices";
    return paNoDevice;
}

std::string OutputDeviceList()
{
    std::string text;
    // This is paNoDevice when there is no default; that equals no index, so no line gets the mark.
    const PaDeviceIndex fallback = Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); i++) {
        if (!IsOutput(i))
            continue;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        text += (i == fallback ? "* " : "  ") + std::to_string(i) + "  " + ShownText(info->name ? info->name : "") +
                " (" + ShownText(host && host->name ? host->name : "?") + ")\n";
    }
    if (text.empty())
        text = "no audio output device found\n";
    return text;
}
