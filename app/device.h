// Choosing the sound card among PortAudio's output devices, the same way in
// every program that plays: by name, by number, or the host's default.
#pragma once

#include <portaudio.h>

#include <string>

// The output device a --device value names (PortAudio must be initialised):
// a number as --list-devices shows it, else the first output device whose
// name is the value exactly, else the first whose name contains it. With an
// empty value, the default output device. paNoDevice with a one-line
// explanation in error when there is none.
PaDeviceIndex ChooseOutputDevice(const std::string& wanted, std::string& error);

// One line per output device: its number, its name (shown, never obeyed by
// the terminal), its host API, and a mark on the default.
std::string OutputDeviceList();
