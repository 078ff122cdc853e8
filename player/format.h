// What a file is, told from its bytes alone (never from its name): the MOD
// layouts the player knows, the wrappers it unpacks, and the other formats it
// refuses by name. PrepareModule brings every MOD into the one layout the
// player reads: 31 sample slots, then patterns of rows of all channels, with
// a tag at TAGOFFSET that names the channel count.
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

// Recognises the size bytes at the start of image (IMAGESIZE bytes, zero
// past the file), unpacks a packed file in place, and rewrites a playable
// module into the layout the player reads: a 15-sample module gets the empty
// slots 16 to 31 (its patterns and samples move up by 484 bytes, whatever
// would then pass the end of the image is cut) and its loop starts in words,
// FLT8's halves are woven into rows of eight channels, Ice Tracker's tracks
// into patterns, ADPCM samples are decoded, and the first Soundtracker's
// effects become their ProTracker equivalents. Only a playable module
// changes the image, and only the bytes the module fills are written.
PreparedModule PrepareModule(std::uint8_t* image, std::size_t size);

// The channel count a prepared image's tag names; 4 for a tag that names none.
int ImageChannels(const std::uint8_t* image);

// The refusal of a file that is no MOD, for a line of a program's own:
// "song.xm is not a MOD module (it is an XM module)".
std::string RefusalText(const std::string& path, const PreparedModule& module);
// The same without the file: "not a MOD module (it is an XM module)", "not a
// MOD module (it holds no pattern data)".
std::string RefusalReason(const PreparedModule& module);
// The note on a module played as four channels under an unknown tag:
// "song.mod has the unknown tag "ABCD"; playing it as four channels".
std::string UnknownTagText(const std::string& path, const PreparedModule& module);
// The note on a module whose file ends inside its sample data:
// "song.mod: the last 120 sample bytes are missing; they play as silence".
std::string MissingBytesText(const std::string& path, const PreparedModule& module);
