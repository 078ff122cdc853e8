// What a file is, told from its bytes alone (never from its name): the MOD
// layouts the player knows, the wrappers it unpacks, and the other formats it
// refuses by name. PrepareModule brings every MOD into the one layout the
// player reads: 31 sample slots, then patterns of rows of all channels; the
// channel count is the one recognition found (ModuleFormat::Channels), handed
// to the player, whatever the image's tag says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/dialect.h"

// The wrappers around modules that are unpacked in memory.
enum class Packing { None, Gzip, Xz, Bzip2, PowerPacker };

struct ModuleFormat {
    bool Playable = false;        // a MOD module the player plays
    std::string Tag;              // the 4 bytes at TAGOFFSET of a 31-sample module, at 1464 of Ice Tracker's; empty for 15 samples
    std::string Tracker;          // what wrote it, for a playable module: "ProTracker", "Ultimate Soundtracker", ...
    int Channels = 0;             // 1 .. 32 for a playable module, else 0
    int Samples = 0;              // 15 or 31 sample slots for a playable module, else 0
    int Patterns = 0;             // patterns of Channels channels the order list names, 1 .. 128
    bool Split = false;           // FLT8: each pattern stored as two four-channel halves
    bool UnknownTag = false;      // a plausible 31-sample header under a text tag nobody wrote: four channels
    bool JunkOrders = false;      // order entries past the song length name patterns the file does not hold
    bool Ultimate = false;        // 15 samples with the first Soundtracker's effects: 1xy arpeggio, 2xy pitch bend
    bool IceTracks = false;       // Ice Tracker: positions of four tracks, the tracks stored one by one
    int PatternsAt = 0;           // offset of the stored patterns (tracks) in the file
    int Tracks = 0;               // Ice Tracker's stored tracks
    Dialect Rules;                // how the replayer reads the module's bytes; the timing once prepared
    Packing Packed = Packing::None;  // a wrapper to unpack before the module can be told
    bool NoPatterns = false;      // a module header whose file ends before its first pattern
    std::string What;             // for the others: what the file is, as "an XM module"; empty when unknown
};

// Tells what the size bytes at bytes are.
ModuleFormat RecogniseModule(const std::uint8_t* bytes, std::size_t size);

// What PrepareModule found.
struct PreparedModule {
    ModuleFormat Format;          // of the module itself, once unpacked
    Packing Unpacked = Packing::None;  // the wrapper it came in
    bool Cut = false;             // it unpacked to more than the image holds; only its start is kept
    long MissingBytes = 0;        // sample bytes the header declares past the end of the file
    bool Damaged = false;         // its wrapper's packed data is damaged or ends early
    std::size_t Extent = 0;       // bytes from the image's start that the file and preparing wrote at most
};

// How much of a song preparing plays to tell whether the vertical blank
// times it (ModuleFormat::Rules): a playthrough is played to Cap frames at
// most, and only a song that lasts LongSong frames or more with its tempos
// read as tempos is a candidate. A caller that prepares many inputs (a
// fuzzer) scales both down alike, so that the same decision is reached
// cheaply.
struct TimingLimits {
    std::int64_t Cap;
    std::int64_t LongSong;
};
// The player's whole playthrough, and eight minutes: what every program uses.
extern const TimingLimits FULLTIMING;

// Recognises the size bytes at the start of image (IMAGESIZE bytes, zero
// past the file), unpacks a packed file in place, and rewrites a playable
// module into the layout the player reads: a 15-sample module gets the empty
// slots 16 to 31 (its patterns and samples move up by 484 bytes, whatever
// would then pass the end of the image is cut) and its loop starts in words,
// FLT8's halves are woven into rows of eight channels, Ice Tracker's tracks
// into patterns, ADPCM samples are decoded, and the first Soundtracker's
// effects become their ProTracker equivalents. Only a playable module
// changes the image, and only the bytes the module fills are written.
PreparedModule PrepareModule(std::uint8_t* image, std::size_t size, const TimingLimits& timing = FULLTIMING);
