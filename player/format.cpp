#include "player/format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/depack.h"
#include "player/modplayer.h"
#include "player/songlength.h"

namespace {

// Scream Tracker 2's marker after its tracker name, and its type of a module.
constexpr std::size_t STMMARKAT = 28;
constexpr int STMMODULE = 2;
// Bytes looked at to call a file text.
constexpr std::size_t TEXTPROBE = 4096;

struct Bytes {
    const std::uint8_t* Data;
    std::size_t Size;

    std::uint8_t At(std::size_t offset) const { return offset < Size ? Data[offset] : 0; }
    bool Has(std::size_t offset, const char* magic, std::size_t length) const
    {
        return offset <= Size && length <= Size - offset && std::memcmp(Data + offset, magic, length) == 0;
    }
    bool Has(std::size_t offset, const char* magic) const { return Has(offset, magic, std::strlen(magic)); }
    int U16(std::size_t offset) const { return At(offset) << 8 | At(offset + 1); }
};

bool Digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// What a tag at TAGOFFSET says: the channels (0 for a tag that names none),
// and what else its tracker did its own way.
struct TagMeaning {
    int Channels = 0;
    bool Split = false;       // FLT8's patterns of two halves
    int ExtraBytes = 0;       // between the tag and the patterns
    bool Detuned = false;     // His Master's Noise's finetune
    const char* Tracker = nullptr;  // null: ProTracker for four channels, "n-channel MOD" for more
};

TagMeaning TagOf(const std::uint8_t* t)
{
    const auto is = [t](const char* tag) { return std::memcmp(t, tag, TAGBYTES) == 0; };
    TagMeaning m;
    for (const char* tag : {"M.K.", "M!K!", "N.T.", "LARD", "NSMS", "EXO4"})
        if (is(tag))
            m.Channels = CHANNELS;
    if (is("FEST") || is("M&K!")) {
        m.Channels = CHANNELS;
        m.Detuned = true;
        m.Tracker = "His Master's Noise";
    }
    if (is("FLT4") || is("FLT8")) {
        m.Channels = t[3] - '0';
        m.Split = t[3] == '8';
        m.Tracker = "Startrekker";
    }
    for (const char* tag : {"OCTA", "OKTA", "EXO8"})
        if (is(tag))
            m.Channels = 8;
    if (is("CD61") || is("CD81")) {
        m.Channels = t[2] - '0';
        m.Tracker = "Octalyser";
    }
    if (is("FA04") || is("FA06") || is("FA08")) {
        m.Channels = t[3] - '0';
        m.ExtraBytes = DIGITALTRACKERBYTES;
        m.Tracker = "Digital Tracker";
    }
    if (t[0] >= '1' && t[0] <= '9' && std::memcmp(t + 1, "CHN", 3) == 0)
        m.Channels = t[0] - '0';
    if (Digit(t[0]) && Digit(t[1]) && (std::memcmp(t + 2, "CH", 2) == 0 || std::memcmp(t + 2, "CN", 2) == 0)) {
        const int n = (t[0] - '0') * 10 + (t[1] - '0');
        m.Channels = n >= 10 && n <= MAXCHANNELS ? n : 0;
    }
    if (std::memcmp(t, "TDZ", 3) == 0 && t[3] >= '1' && t[3] <= '3')
        m.Channels = t[3] - '0';
    return m;
}

// One more than the largest of the 128 order entries at offset, counted in
// patterns of the layout; -1 when an entry is 128 or more.
int NamedPatterns(const Bytes& b, std::size_t offset)
{
    std::uint8_t orders[ORDERSLOTS];
    for (int i = 0; i < ORDERSLOTS; i++) {
        orders[i] = b.At(offset + i);
        if (orders[i] >= ORDERSLOTS)
            return -1;
    }
    return PatternsNamed(orders);
}

// The sample bytes that the size bytes at offset declare, 30 a header, and
// those of the last sample that has any.
struct DeclaredSamples {
    std::int64_t Bytes = 0;
    std::int64_t LastBytes = 0;
};

DeclaredSamples SampleBytes(const Bytes& b, int samples)
{
    DeclaredSamples d;
    for (int i = 0; i < samples; i++) {
        const std::int64_t bytes = BYTESPERWORD * static_cast<std::int64_t>(b.U16(HEADEROFFSET + HEADERBYTES * i + LENGTHFIELD));
        d.Bytes += bytes;
        if (bytes > 0)
            d.LastBytes = bytes;
    }
    return d;
}

// One more than the largest of the first count order entries at offset,
// entries past the last pattern counting as the last one.
int PatternsNamedAt(const Bytes& b, std::size_t offset, int count)
{
    std::uint8_t orders[ORDERENTRIES] = {};
    for (int i = 0; i < count; i++)
        orders[i] = b.At(offset + i);
    return PatternsNamed(orders, count);
}

// The patterns a module stores: those all 128 order entries name, as the
// player counts them; but where the file does not hold that many and holds
// exactly the patterns its song's own positions name, these, and the other
// entries are junk.
struct StoredPatterns {
    int Count = 0;
    bool Junk = false;
};

StoredPatterns CountPatterns(const Bytes& b, std::size_t songLengthAt, std::int64_t patternsAt,
                             std::int64_t patternBytes, std::int64_t sampleBytes)
{
    const int all = PatternsNamedAt(b, songLengthAt + 2, ORDERSLOTS);
    const int songLength = b.At(songLengthAt);
    const auto size = static_cast<std::int64_t>(b.Size);
    if (songLength >= 1 && songLength < ORDERSLOTS && patternsAt + patternBytes * all + sampleBytes > size) {
        const int named = PatternsNamedAt(b, songLengthAt + 2, songLength);
        if (patternsAt + patternBytes * named + sampleBytes == size)
            return {named, true};
    }
    return {all, false};
}

// The plausibility check of a header without a known tag: sample records
// with volumes of at most 64, finetunes in their nibble and lengths that fit
// (the sample data they declare ends within the file, or within the last
// sample that has any bytes: a file cut short), a song length of 1 to 128,
// order entries below 128 (past the song length, entries may name patterns
// the file does not hold where those of the song fit it exactly), and a file
// long enough for the patterns the orders name. Spare is what the file holds
// past what the header declares, negative for the bytes it misses.
struct Fit {
    bool Ok = false;
    std::int64_t Spare = 0;
    StoredPatterns Patterns;
};

Fit Plausible(const Bytes& b, int samples, int maxWords, std::size_t songLengthAt, std::size_t patternsAt)
{
    Fit fit;
    for (int i = 0; i < samples; i++) {
        const std::size_t h = HEADEROFFSET + static_cast<std::size_t>(HEADERBYTES) * i;
        if (b.At(h + VOLUMEFIELD) > MAXVOLUMEBYTE || b.At(h + FINETUNEFIELD) > MAXFINETUNEBYTE ||
            b.U16(h + LENGTHFIELD) > maxWords)
            return fit;
    }
    const int songLength = b.At(songLengthAt);
    if (songLength < 1 || songLength > ORDERSLOTS || NamedPatterns(b, songLengthAt + 2) <= 0)
        return fit;
    const DeclaredSamples declared = SampleBytes(b, samples);
    fit.Patterns = CountPatterns(b, songLengthAt, static_cast<std::int64_t>(patternsAt), PATTERNBYTES, declared.Bytes);
    const std::int64_t patternsEnd = static_cast<std::int64_t>(patternsAt) + std::int64_t{PATTERNBYTES} * fit.Patterns.Count;
    const auto size = static_cast<std::int64_t>(b.Size);
    fit.Spare = size - (patternsEnd + declared.Bytes);
    fit.Ok = fit.Spare >= 0 || (size > patternsEnd && -fit.Spare < declared.LastBytes);
    return fit;
}

// The first Soundtracker knew two effects, 1xy arpeggio and 2xy pitch bend;
// later ones made them portamentos and added more, the volume C first. A
// module is taken for the first one's where its patterns use no effect but
// these (and no arpeggio 0xy), and at least one 1xy or 2xy has both nibbles
// set, which no portamento of these trackers took.
bool UltimateEffects(const Bytes& b, std::size_t patternsAt, int patterns)
{
    bool evidence = false;
    for (std::size_t at = patternsAt; at < patternsAt + static_cast<std::size_t>(PATTERNBYTES) * patterns; at += CELLBYTES) {
        const int effect = b.At(at + 2) & 15, param = b.At(at + 3);
        if (effect == 0 && param != 0)
            return false;
        if (effect > 2)
            return false;
        if ((effect == 1 || effect == 2) && (param >> 4) != 0 && (param & 15) != 0)
            evidence = true;
    }
    return evidence;
}

// The tags trackers wrote are text; the bytes of a pattern seldom are.
bool PrintableTag(const std::uint8_t* t)
{
    return std::all_of(t, t + TAGBYTES, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// Where only zlib is built in (the WebAssembly library), xz and bzip2 files
// are refused by name like the packers nothing here unpacks.
#ifdef QUARNEL_ZLIB_ONLY
constexpr Packing XZ = Packing::None, BZIP2 = Packing::None;
#else
constexpr Packing XZ = Packing::Xz, BZIP2 = Packing::Bzip2;
#endif

struct Signature {
    std::size_t Offset;
    const char* Magic;
    std::size_t Length;  // 0: strlen(Magic)
    const char* What;
    Packing Packed;
};

// Other formats, by what they hold at a fixed offset; checked once the tags
// of MOD modules have had their say.
const Signature SIGNATURES[] = {
    {0, "Extended Module: ", 0, "an XM module", Packing::None},
    {44, "SCRM", 0, "an S3M module", Packing::None},
    {0, "IMPM", 0, "an IT module", Packing::None},
    {0, "MMD0", 0, "a MED/OctaMED module", Packing::None},
    {0, "MMD1", 0, "a MED/OctaMED module", Packing::None},
    {0, "MMD2", 0, "a MED/OctaMED module", Packing::None},
    {0, "MMD3", 0, "a MED/OctaMED module", Packing::None},
    {0, "MMDC", 0, "a MED/OctaMED module", Packing::None},
    {0, "MED\x04", 0, "a MED/OctaMED module", Packing::None},
    {0, "MTM", 0, "an MTM module", Packing::None},
    {20, "!Scream!", 0, "an STM module", Packing::None},
    {20, "BMOD2STM", 0, "an STM module", Packing::None},
    {0, "OKTASONG", 0, "an OKT (Oktalyzer) module", Packing::None},
    {0, "AMF", 0, "an AMF module", Packing::None},
    {0, "ASYLUM Music Format", 0, "an AMF module", Packing::None},
    {0, "DBM0", 0, "a DBM (DigiBooster Pro) module", Packing::None},
    {0, "DIGI Booster module", 0, "a DIGI Booster module", Packing::None},
    {0, "FAR\xFE", 0, "a FAR module", Packing::None},
    {0, "MAS_UTrack_V00", 0, "a ULT module", Packing::None},
    {44, "PTMF", 0, "a PTM module", Packing::None},
    {0, "MT20", 0, "an MT2 module", Packing::None},
    {0, "PSM ", 0, "a PSM module", Packing::None},
    {0, "PSM\xFE", 0, "a PSM module", Packing::None},
    {0, "DMDL", 0, "an MDL module", Packing::None},
    {0, "DDMF", 0, "a DMF module", Packing::None},
    {60, "IM10", 0, "an IMF module", Packing::None},
    {0, "GDM\xFE", 0, "a GDM module", Packing::None},
    {0, "Extreme", 0, "an AMS module", Packing::None},
    {0, "AMShdr\x1A", 0, "an AMS module", Packing::None},
    {0, "SymM", 0, "a Symphonie module", Packing::None},
    {0, "THX", 0, "an AHX module", Packing::None},
    {0, "HVL", 0, "a HivelyTracker module", Packing::None},
    {0, "MThd", 0, "a MIDI file", Packing::None},
    {0, "\x1F\x8B", 0, "a gzip file", Packing::Gzip},
    {0, "PP20", 0, "a PowerPacker file", Packing::PowerPacker},
    {0, "PX20", 0, "an encrypted PowerPacker file", Packing::None},
    {0, "\xFD" "7zXZ\0", 6, "an xz file", XZ},
    {0, "BZh", 0, "a bzip2 file", BZIP2},
    {0, "PK\x03\x04", 0, "a zip file", Packing::None},
    {0, "PK\x05\x06", 0, "a zip file", Packing::None},
    {2, "-lh", 0, "an LHA file", Packing::None},
    {2, "-lz", 0, "an LHA file", Packing::None},
    {0, "7z\xBC\xAF\x27\x1C", 0, "a 7-Zip file", Packing::None},
    {0, "Rar!", 0, "a RAR file", Packing::None},
    {0, "\x28\xB5\x2F\xFD", 0, "a zstd file", Packing::None},
    {0, "XPKF", 0, "an XPK packed file", Packing::None},
    {0, "ICE!", 0, "a Pack-Ice packed file", Packing::None},
    {0, "Ice!", 0, "a Pack-Ice packed file", Packing::None},
    {0, "CrM!", 0, "a Crunch-Mania packed file", Packing::None},
    {0, "CrM2", 0, "a Crunch-Mania packed file", Packing::None},
    {0, "RNC\x01", 0, "an RNC ProPack packed file", Packing::None},
    {0, "RNC\x02", 0, "an RNC ProPack packed file", Packing::None},
    {0, "fLaC", 0, "a FLAC sound file", Packing::None},
    {0, "OggS", 0, "an Ogg file", Packing::None},
    {0, "ID3", 0, "an MP3 sound file", Packing::None},
};

// Files whose header has a second part to show: RIFF and IFF containers.
const char* Container(const Bytes& b)
{
    if (b.Has(0, "RIFF")) {
        if (b.Has(8, "WAVE"))
            return "a RIFF/WAVE sound file";
        if (b.Has(8, "DSMF"))
            return "a DSM module";
        return "a RIFF file";
    }
    if (b.Has(0, "FORM") && (b.Has(8, "AIFF") || b.Has(8, "AIFC")))
        return "an AIFF sound file";
    return nullptr;
}

// Signatures of two bytes that a module's title could also begin with,
// taken only when what follows fits: 669 modules, MP3 frames.
const char* WeakSignature(const Bytes& b)
{
    constexpr std::size_t SAMPLECOUNTAT = 0x6E, PATTERNCOUNTAT = 0x6F, HEADEREND = 0x1F1;
    constexpr int MAX669SAMPLES = 64, MAX669PATTERNS = 128;
    if ((b.Has(0, "if") || b.Has(0, "JN")) && b.Size >= HEADEREND && b.At(SAMPLECOUNTAT) <= MAX669SAMPLES &&
        b.At(PATTERNCOUNTAT) <= MAX669PATTERNS)
        return "a 669 module";
    // A frame sync: eleven bits set, then a version and a layer that exist.
    if (b.Size >= 4 && b.At(0) == 0xFF && (b.At(1) & 0xE0) == 0xE0 && (b.At(1) & 0x18) != 0x08 && (b.At(1) & 0x06) != 0)
        return "an MP3 sound file";
    return nullptr;
}

bool Text(const Bytes& b)
{
    const std::size_t n = std::min(b.Size, TEXTPROBE);
    for (std::size_t i = 0; i < n; i++) {
        const std::uint8_t c = b.Data[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return false;
        if (c == 0x7F)
            return false;
    }
    return n > 0;
}

ModuleFormat Module(const std::string& tag, int channels, int samples, int patterns)
{
    ModuleFormat f;
    f.Playable = true;
    f.Tag = tag;
    f.Tracker = channels == CHANNELS ? "ProTracker" : std::to_string(channels) + "-channel MOD";
    f.Channels = channels;
    f.Samples = samples;
    f.Patterns = patterns;
    f.PatternsAt = PATTERNOFFSET;
    return f;
}

ModuleFormat Refused(const char* what)
{
    ModuleFormat f;
    f.What = what ? what : "";
    return f;
}

ModuleFormat NoPatternData()
{
    ModuleFormat f = Refused("no pattern data");
    f.NoPatterns = true;
    return f;
}

std::string TagText(const std::uint8_t* data, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(data) + at, TAGBYTES);
}

// A 31-sample module under a known tag.
ModuleFormat Tagged(const Bytes& b, const TagMeaning& t)
{
    ModuleFormat f = Module(TagText(b.Data, TAGOFFSET), t.Channels, NEWSAMPLES, 0);
    if (t.Tracker)
        f.Tracker = t.Tracker;
    f.Split = t.Split;
    f.Rules.Detuned = t.Detuned;
    f.PatternsAt = PATTERNOFFSET + t.ExtraBytes;
    if (b.Size <= static_cast<std::size_t>(f.PatternsAt))
        return NoPatternData();
    if (f.Split) {
        f.Patterns = (PatternsNamedAt(b, ORDERSOFFSET, ORDERSLOTS) - 1) / 2 + 1;
        return f;
    }
    const std::int64_t samples = SampleBytes(b, NEWSAMPLES).Bytes;
    const StoredPatterns p = CountPatterns(b, SONGLENGTHOFFSET, f.PatternsAt, PatternBytes(t.Channels), samples);
    f.Patterns = p.Count;
    f.JunkOrders = p.Junk;
    // A tracker of the nineties saved its eight-channel modules under M.K.,
    // with a 0 after the song length where ProTracker has 127: only the
    // file's size tells them, when it fits eight channels exactly and four
    // not.
    const auto size = static_cast<std::int64_t>(b.Size);
    const auto fits = [&](int channels) { return PATTERNOFFSET + PatternBytes(channels) * std::int64_t{f.Patterns} + samples == size; };
    if (f.Tag == "M.K." && b.At(SONGLENGTHOFFSET + 1) == 0 && !fits(CHANNELS) && fits(8)) {
        f.Channels = 8;
        f.Tracker = "8-channel MOD";
    }
    return f;
}

// Ice Tracker's song is a list of positions of four track numbers each
// (size bytes at data hold them all); a pattern is made of each distinct
// position, and orders gets the pattern of each position. Gives the count.
int IcePositions(const std::uint8_t* data, int songLength, std::uint8_t* orders)
{
    int patterns = 0;
    for (int i = 0; i < songLength; i++) {
        const std::uint8_t* tracks = data + ICEPOSITIONSOFFSET + CHANNELS * i;
        int j = 0;
        while (j < i && std::memcmp(tracks, data + ICEPOSITIONSOFFSET + CHANNELS * j, CHANNELS) != 0)
            j++;
        orders[i] = static_cast<std::uint8_t>(j < i ? orders[j] : patterns++);
    }
    return patterns;
}

ModuleFormat IceTracker(const Bytes& b)
{
    const int songLength = b.At(SONGLENGTHOFFSET);
    if (songLength < 1 || songLength > ORDERSLOTS)
        return Refused(nullptr);
    if (b.Size <= static_cast<std::size_t>(ICETRACKSOFFSET))
        return NoPatternData();
    std::uint8_t orders[ORDERSLOTS];
    ModuleFormat f = Module(TagText(b.Data, ICEMARKOFFSET), CHANNELS, NEWSAMPLES, IcePositions(b.Data, songLength, orders));
    f.Tracker = "Ice Tracker";
    f.IceTracks = true;
    f.PatternsAt = ICETRACKSOFFSET;
    f.Tracks = b.At(ICETRACKCOUNTOFFSET);
    return f;
}

// FLT8 names each pattern by the number of its first half, always even: the
// orders are halved, and the two halves of each pattern woven into rows of
// eight channels. Patterns wholly past the end of the file are zero either
// way and stay untouched. Gives the bytes the module now fills.
std::size_t WeaveSplitPatterns(std::uint8_t* image, std::size_t size)
{
    std::uint8_t* orders = image + ORDERSOFFSET;
    for (int i = 0; i < ORDERSLOTS; i++)
        orders[i] = static_cast<std::uint8_t>(orders[i] / 2);
    const int patterns = PatternsNamed(orders);
    constexpr int HALFROW = CHANNELS * CELLBYTES;
    std::uint8_t woven[2 * PATTERNBYTES];
    std::size_t end = size;
    for (int p = 0; p < patterns && PATTERNOFFSET + static_cast<std::size_t>(2 * PATTERNBYTES) * p < size; p++) {
        std::uint8_t* stored = image + PATTERNOFFSET + static_cast<std::size_t>(2 * PATTERNBYTES) * p;
        end = std::max(end, PATTERNOFFSET + static_cast<std::size_t>(2 * PATTERNBYTES) * (p + 1));
        for (int r = 0; r < ROWS; r++) {
            std::memcpy(woven + 2 * HALFROW * r, stored + HALFROW * r, HALFROW);
            std::memcpy(woven + 2 * HALFROW * r + HALFROW, stored + PATTERNBYTES + HALFROW * r, HALFROW);
        }
        std::memcpy(stored, woven, sizeof woven);
    }
    return end;
}

// Moves a 15-sample module's patterns and samples up to where the 31-sample
// layout has them, and its song length, ignored byte and orders with them;
// slots 16 to 31 stay empty. Its loop starts count bytes: they become words,
// the byte below an odd one as the chip's word fetch takes it. Gives the
// bytes the module now fills.
std::size_t WidenSampleSlots(std::uint8_t* image, std::size_t size)
{
    constexpr std::size_t SHIFT = PATTERNOFFSET - OLDPATTERNOFFSET;
    const std::size_t moved = std::min<std::size_t>(size, IMAGESIZE - SHIFT) - OLDPATTERNOFFSET;
    std::memmove(image + PATTERNOFFSET, image + OLDPATTERNOFFSET, moved);
    std::uint8_t song[OLDPATTERNOFFSET - OLDSONGLENGTHOFFSET];
    std::memcpy(song, image + OLDSONGLENGTHOFFSET, sizeof song);
    std::memset(image + OLDSONGLENGTHOFFSET, 0, PATTERNOFFSET - OLDSONGLENGTHOFFSET);
    std::memcpy(image + SONGLENGTHOFFSET, song, sizeof song);
    for (int i = 0; i < OLDSAMPLES; i++) {
        std::uint8_t* field = image + HEADEROFFSET + HEADERBYTES * i + LOOPSTARTFIELD;
        const int words = (field[0] << 8 | field[1]) / BYTESPERWORD;
        field[0] = static_cast<std::uint8_t>(words >> 8);
        field[1] = static_cast<std::uint8_t>(words);
    }
    return PATTERNOFFSET + moved;
}

// The first Soundtracker's effects as ProTracker's: 1xy is the arpeggio 0xy;
// 2xy bends the pitch up by y each later tick, or where y is 0 down by x,
// ProTracker's portamentos 1 and 2.
void UltimateToProTracker(std::uint8_t* image, int patterns)
{
    for (std::size_t at = PATTERNOFFSET; at < PATTERNOFFSET + static_cast<std::size_t>(PATTERNBYTES) * patterns; at += CELLBYTES) {
        std::uint8_t* cell = image + at;
        const int effect = cell[2] & 15, param = cell[3];
        int mended = effect, value = param;
        if (effect == 1)
            mended = 0;
        if (effect == 2) {
            mended = (param & 15) != 0 ? 1 : 2;
            value = (param & 15) != 0 ? param & 15 : param >> 4;
        }
        cell[2] = static_cast<std::uint8_t>((cell[2] & 0xF0) | mended);
        cell[3] = static_cast<std::uint8_t>(value);
    }
}

// Ice Tracker's tracks become patterns of four channels, one for each
// distinct position, and the positions orders; the samples follow them.
// Tracks a position names past those stored are empty. Gives the bytes the
// module now fills, at most the image.
std::size_t WeaveTracks(std::uint8_t* image, std::size_t size, const ModuleFormat& f)
{
    const std::vector<std::uint8_t> file(image + ICEPOSITIONSOFFSET, image + size);
    const auto stored = [&](std::size_t at) { return at < size ? file[at - ICEPOSITIONSOFFSET] : 0; };
    const int songLength = image[SONGLENGTHOFFSET];
    std::uint8_t orders[ORDERSLOTS] = {};
    IcePositions(image, songLength, orders);
    std::memset(image + ICEPOSITIONSOFFSET, 0, size - ICEPOSITIONSOFFSET);
    image[SONGLENGTHOFFSET + 1] = 127;
    std::memcpy(image + ORDERSOFFSET, orders, ORDERSLOTS);
    for (int i = 0; i < songLength; i++) {
        if (i > 0 && orders[i] <= *std::max_element(orders, orders + i))
            continue;  // a position already woven
        const std::size_t pattern = PATTERNOFFSET + static_cast<std::size_t>(PATTERNBYTES) * orders[i];
        for (int c = 0; c < CHANNELS; c++) {
            const int track = stored(ICEPOSITIONSOFFSET + static_cast<std::size_t>(CHANNELS) * i + c);
            if (track >= f.Tracks)
                continue;
            const std::size_t from = ICETRACKSOFFSET + static_cast<std::size_t>(TRACKBYTES) * track;
            for (int r = 0; r < ROWS; r++)
                for (int k = 0; k < CELLBYTES; k++)
                    image[pattern + (CHANNELS * r + c) * CELLBYTES + k] = stored(from + static_cast<std::size_t>(CELLBYTES) * r + k);
        }
    }
    const std::size_t samplesFrom = ICETRACKSOFFSET + static_cast<std::size_t>(TRACKBYTES) * f.Tracks;
    const std::size_t samplesTo = PATTERNOFFSET + static_cast<std::size_t>(PATTERNBYTES) * f.Patterns;
    if (samplesFrom >= size)
        return samplesTo;
    const std::size_t count = std::min(size - samplesFrom, IMAGESIZE - samplesTo);
    std::memcpy(image + samplesTo, file.data() + (samplesFrom - ICEPOSITIONSOFFSET), count);
    return samplesTo + count;
}

// Samples packed as ADPCM are decoded where their bytes would lie, moving
// the samples after them up; what passes the image is cut. Gives the bytes
// the module now fills.
std::size_t DecodePackedSamples(std::uint8_t* image, std::size_t size, std::size_t samplesAt)
{
    const auto length = [image](int i) {
        const std::uint8_t* h = image + HEADEROFFSET + HEADERBYTES * (i - 1) + LENGTHFIELD;
        return static_cast<std::size_t>(BYTESPERWORD * (h[0] << 8 | h[1]));
    };
    const Bytes before{image, size};
    bool packed = false;
    for (std::size_t i = 1, at = samplesAt; i < SAMPLESLOTS && at < size; i++) {
        const std::size_t n = length(static_cast<int>(i));
        const bool adpcm = n > 0 && before.Has(at, ADPCMMARK, ADPCMMARKBYTES);
        packed = packed || adpcm;
        at += adpcm ? AdpcmStoredBytes(n) : n;
    }
    if (!packed || samplesAt >= size)
        return size;
    const std::vector<std::uint8_t> stored(image + samplesAt, image + size);
    std::memset(image + samplesAt, 0, size - samplesAt);
    const Bytes file{stored.data(), stored.size()};
    std::size_t from = 0, to = samplesAt, filled = samplesAt;
    for (int i = 1; i < SAMPLESLOTS && from < stored.size(); i++) {
        const std::size_t n = length(i);
        if (n == 0)
            continue;
        const std::size_t room = to < IMAGESIZE ? std::min<std::size_t>(n, IMAGESIZE - to) : 0;
        const bool adpcm = file.Has(from, ADPCMMARK, ADPCMMARKBYTES);
        std::size_t made = 0;
        if (room > 0 && adpcm) {
            const std::size_t held = std::min(AdpcmStoredBytes(n), stored.size() - from) - ADPCMMARKBYTES;
            made = DecodeAdpcm(stored.data() + from + ADPCMMARKBYTES, held, reinterpret_cast<std::int8_t*>(image + to), room);
        } else if (room > 0) {
            made = std::min(room, stored.size() - from);
            std::memcpy(image + to, stored.data() + from, made);
        }
        from += adpcm ? AdpcmStoredBytes(n) : n;
        if (made > 0)
            filled = to + made;
        to += n;
    }
    return filled;
}

// The sample bytes the module's headers declare past what its image holds.
long MissingSampleBytes(const std::uint8_t* image, std::size_t size, int channels)
{
    const Bytes b{image, IMAGESIZE};
    const std::int64_t samples = SampleBytes(b, NEWSAMPLES).Bytes;
    const std::int64_t end = PATTERNOFFSET + std::int64_t{PatternBytes(channels)} * PatternsNamed(image + ORDERSOFFSET) + samples;
    return static_cast<long>(std::clamp<std::int64_t>(end - static_cast<std::int64_t>(size), 0, samples));
}

// Gives the bytes the module fills once normalised.
std::size_t Normalise(std::uint8_t* image, std::size_t size, const ModuleFormat& f)
{
    if (f.IceTracks)
        size = WeaveTracks(image, size, f);
    if (f.PatternsAt == PATTERNOFFSET + DIGITALTRACKERBYTES) {
        std::memmove(image + PATTERNOFFSET, image + f.PatternsAt, size - f.PatternsAt);
        std::memset(image + size - DIGITALTRACKERBYTES, 0, DIGITALTRACKERBYTES);
        size -= DIGITALTRACKERBYTES;
    }
    if (f.Samples == OLDSAMPLES)
        size = WidenSampleSlots(image, size);
    if (f.Ultimate)
        UltimateToProTracker(image, f.Patterns);
    if (f.Split)
        size = WeaveSplitPatterns(image, size);
    if (f.JunkOrders)
        std::memset(image + ORDERSOFFSET + image[SONGLENGTHOFFSET], 0, ORDERSLOTS - image[SONGLENGTHOFFSET]);
    const std::size_t samplesAt = PATTERNOFFSET + static_cast<std::size_t>(PatternBytes(f.Channels)) * PatternsNamed(image + ORDERSOFFSET);
    return std::min<std::size_t>(DecodePackedSamples(image, size, samplesAt), IMAGESIZE);
}

// Whether the patterns hold an F of MINTEMPO or above, a tempo as ProTracker
// reads it, and no row that sets a speed and a tempo at once, which only a
// tracker with both would write.
bool TempoCandidate(const std::uint8_t* image, int channels)
{
    bool tempo = false;
    const int patterns = PatternsNamed(image + ORDERSOFFSET);
    for (int row = 0; row < patterns * ROWS; row++) {
        bool rowSpeed = false, rowTempo = false;
        for (int c = 0; c < channels; c++) {
            const std::uint8_t* cell = image + PATTERNOFFSET + static_cast<std::size_t>(CELLBYTES) * (channels * row + c);
            if ((cell[2] & 15) == 0xF && cell[3] != 0) {
                rowSpeed = rowSpeed || cell[3] < MINTEMPO;
                rowTempo = rowTempo || cell[3] >= MINTEMPO;
            }
        }
        if (rowSpeed && rowTempo)
            return false;
        tempo = tempo || rowTempo;
    }
    return tempo;
}

// Early trackers timed every song by the vertical blank, each Fxx a speed.
// A four-channel, 31-sample module is taken for theirs where reading its
// tempos as tempos makes it play at least timing.LongSong frames and reading
// them as speeds makes it shorter. Past extent the image is zero, so the
// measuring copies need no more.
bool TimedByVBlank(const std::uint8_t* image, std::size_t extent, const ModuleFormat& f, const TimingLimits& timing)
{
    // A cap short of a long song leaves none long.
    if (f.Channels != CHANNELS || f.Samples != NEWSAMPLES || timing.Cap < timing.LongSong ||
        !TempoCandidate(image, f.Channels))
        return false;
    Dialect rules = f.Rules;
    const std::int64_t cia = MeasureSong(image, f.Channels, 1, timing.Cap, SoundOptions(), rules, extent).Frames;
    if (cia < timing.LongSong)
        return false;
    rules.VBlank = true;
    return MeasureSong(image, f.Channels, 1, timing.Cap, SoundOptions(), rules, extent).Frames < cia;
}

// What a wrapper held, when it is no module to play.
std::string WrapperHolding(const std::string& wrapper, const ModuleFormat& inside)
{
    const std::string name = wrapper.substr(wrapper.find(' ') + 1);
    if (inside.What == "empty")
        return "an empty " + name;
    if (inside.What == "too short")
        return wrapper + " holding too little to be a module";
    return wrapper + (inside.What.empty() ? " holding no MOD module" : " holding " + inside.What);
}

}  // namespace

ModuleFormat RecogniseModule(const std::uint8_t* data, std::size_t size)
{
    const Bytes b{data, size};
    if (size == 0)
        return Refused("empty");
    if (size >= static_cast<std::size_t>(TAGOFFSET + TAGBYTES)) {
        const TagMeaning t = TagOf(data + TAGOFFSET);
        if (t.Channels > 0)
            return Tagged(b, t);
    }
    if (b.Has(ICEMARKOFFSET, "MTN\0", TAGBYTES) || b.Has(ICEMARKOFFSET, "IT10"))
        return IceTracker(b);
    for (const Signature& s : SIGNATURES) {
        if (b.Has(s.Offset, s.Magic, s.Length ? s.Length : std::strlen(s.Magic))) {
            ModuleFormat f = Refused(s.What);
            f.Packed = s.Packed;
            return f;
        }
    }
    if (const char* what = Container(b))
        return Refused(what);
    // Scream Tracker 2 ends its tracker name with 0x1A and a file type of 2.
    if (b.At(STMMARKAT) == 0x1A && b.At(STMMARKAT + 1) == STMMODULE)
        return Refused("an STM module");
    if (const char* what = WeakSignature(b))
        return Refused(what);
    // Either header can pass over the other's bytes; the one that accounts
    // for more of the file wins, an exact fit above all.
    const Fit wide = Plausible(b, NEWSAMPLES, 0xFFFF, SONGLENGTHOFFSET, PATTERNOFFSET);
    const Fit narrow = Plausible(b, OLDSAMPLES, OLDMAXWORDS, OLDSONGLENGTHOFFSET, OLDPATTERNOFFSET);
    if (wide.Ok && (!narrow.Ok || std::abs(wide.Spare) <= std::abs(narrow.Spare)) && PrintableTag(data + TAGOFFSET)) {
        ModuleFormat f = Module(TagText(data, TAGOFFSET), CHANNELS, NEWSAMPLES, wide.Patterns.Count);
        f.Tracker = "ProTracker (unknown tag)";
        f.UnknownTag = true;
        f.JunkOrders = wide.Patterns.Junk;
        return f;
    }
    if (narrow.Ok) {
        ModuleFormat f = Module("", CHANNELS, OLDSAMPLES, narrow.Patterns.Count);
        f.PatternsAt = OLDPATTERNOFFSET;
        f.JunkOrders = narrow.Patterns.Junk;
        f.Ultimate = UltimateEffects(b, OLDPATTERNOFFSET, f.Patterns);
        f.Tracker = f.Ultimate ? "Ultimate Soundtracker" : "Soundtracker";
        return f;
    }
    if (size < static_cast<std::size_t>(PATTERNOFFSET))
        return Refused("too short");
    if (Text(b))
        return Refused("a text file");
    return Refused(nullptr);
}

const TimingLimits FULLTIMING = {PLAYTHROUGHCAP, 8 * 60 * std::int64_t{OUTRATE}};

PreparedModule PrepareModule(std::uint8_t* image, std::size_t size, const TimingLimits& timing)
{
    PreparedModule m;
    size = std::min<std::size_t>(size, IMAGESIZE);
    m.Extent = size;
    m.Format = RecogniseModule(image, size);
    if (m.Format.Packed != Packing::None) {
        // The packed bytes are unpacked into the image they came in: only
        // the pages the module fills are touched.
        const Packing packing = m.Format.Packed;
        const std::string wrapper = m.Format.What;
        const std::vector<std::uint8_t> packed(image, image + size);
        const UnpackResult u = UnpackInto(packing, packed.data(), packed.size(), image, IMAGESIZE);
        m.Extent = std::max(size, u.Size);
        if (u.Size < size)
            std::memset(image + u.Size, 0, size - u.Size);
        // A file that filled the image was cut when it was read: its stream
        // ends early for that alone, and the module inside is larger still.
        const bool cutFile = !u.Ok && u.EndsEarly && size == static_cast<std::size_t>(IMAGESIZE);
        const ModuleFormat inside = u.Ok || cutFile ? RecogniseModule(image, u.Size) : ModuleFormat();
        if (!inside.Playable) {
            std::memset(image, 0, std::max(u.Size, size));
            std::memcpy(image, packed.data(), size);
            if (!u.Ok && !cutFile) {
                m.Format = Refused(nullptr);
                m.Format.What = "a damaged " + wrapper.substr(wrapper.find(' ') + 1);
                m.Damaged = true;
            } else {
                m.Format = inside;
                m.Format.What = WrapperHolding(wrapper, inside);
                m.Format.Packed = Packing::None;
            }
            return m;
        }
        m.Format = inside;
        size = u.Size;
        m.Unpacked = packing;
        m.Cut = u.Cut || cutFile;
    }
    if (!m.Format.Playable)
        return m;
    size = Normalise(image, size, m.Format);
    m.Extent = std::max(m.Extent, size);
    m.MissingBytes = MissingSampleBytes(image, size, m.Format.Channels);
    m.Format.Rules.VBlank = TimedByVBlank(image, m.Extent, m.Format, timing);
    return m;
}
