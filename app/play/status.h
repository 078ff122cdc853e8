// What quarnel-play shows: a header per module, the one-line status redrawn
// while it plays, and the plain line used when standard output is no
// terminal. Only printable ASCII comes from here, besides the module's texts,
// which the library has already made printable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "include/quarnel/quarnel.h"

// Channels the status line shows a meter for: as many as a module can have.
constexpr int METERCHANNELS = 32;

struct PlayStatus {
    int Position = 0;       // song position, from 0
    int SongLength = 0;     // positions in the song
    int Pattern = 0;        // pattern at the position
    int Row = 0;            // 0 .. 63
    int Speed = 6;          // ticks per row
    int Tempo = 125;        // beats per minute
    std::int64_t Elapsed = 0;  // frames played of this module
    std::int64_t Total = 0;    // frames this module plays in all
    int Rate = 48000;       // frames per second
    int Channels = 0;       // channels shown, 0 .. METERCHANNELS
    int Volume[METERCHANNELS] = {};   // 0 .. 64, by channel
    bool Muted[METERCHANNELS] = {};
    int Filter = QUARNEL_FILTER_NONE; // enum quarnel_filter
    int Led = QUARNEL_LED_DEFAULT;    // enum quarnel_led
    bool LedActive = false;           // the LED filter sounds now
    float GainDb = 0.0f;
    bool Paused = false;
    bool Looping = false;   // the module plays endlessly (the L key)
};

// frames at rate as m:ss (minutes not limited), rounded down to the second.
std::string MinutesSeconds(std::int64_t frames, int rate);

// The status line without any control code, at most width - 1 characters
// so that a terminal never wraps it: with four channels every field fits 80
// columns, with eight 100; narrower, the least important fields are left out.
std::string StatusLine(const PlayStatus& status, std::size_t width);

// The names of the filter and LED settings as the options write them.
const char* FilterName(int filter);
const char* LedName(int led);

// The header shown when a module starts: which of how many, the file, the
// title, format, channels and length; lines end in "\n".
std::string ModuleHeader(const quarnel_module* m, const std::string& shownPath, int index, int count, int rate);
// The samples that have a name or bytes, one line each ("  01 name").
std::string SampleList(const quarnel_module* m);
// Not on a terminal: "Playing: TITLE (m:ss)\n". An untitled module shows
// as "(untitled) " and its file's name, here and in the header.
std::string PlainLine(const quarnel_module* m, const std::string& shownPath, int rate);
// The keys, as the h key shows them.
std::string KeysHelpLine();
