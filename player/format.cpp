#include "player/format.h"

#include <algorithm>
#include <cstring>

#include "player/depack.h"
#include "player/modplayer.h"

namespace {

// The older layout of Soundtrackers: 15 sample headers, the song length, a
// byte that players ignore, the orders, and the patterns from offset 600.
constexpr int OLDSAMPLES = 15;
constexpr int NEWSAMPLES = 31;
constexpr int OLDSONGLENGTHOFFSET = HEADEROFFSET + OLDSAMPLES * HEADERBYTES;  // 470
constexpr int OLDORDERSOFFSET = OLDSONGLENGTHOFFSET + 2;                      // 472
constexpr int OLDPATTERNOFFSET = OLDORDERSOFFSET + ORDERSLOTS;                      // 600
constexpr int TAGBYTES = 4;
// Where the fields of a sample header lie, from its start.
constexpr int LENGTHFIELD = 22;
constexpr int FINETUNEFIELD = 24;
constexpr int VOLUMEFIELD = 25;
// A Soundtracker sample holds at most 64 KiB: 32768 words.
constexpr int OLDMAXWORDS = 32768;
constexpr int MAXFINETUNEBYTE = 15;
constexpr int MAXVOLUMEBYTE = 64;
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

// The channels a tag at TAGOFFSET names, 0 for a tag that names none.
int TagChannels(const std::uint8_t* t, bool& split)
{
    split = false;
    static const char* const FOUR[] = {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FEST", "LARD", "NSMS", "EXO4"};
    for (const char* tag : FOUR)
        if (std::memcmp(t, tag, TAGBYTES) == 0)
            return CHANNELS;
    static const char* const EIGHT[] = {"OCTA", "OKTA", "CD81", "EXO8"};
    for (const char* tag : EIGHT)
        if (std::memcmp(t, tag, TAGBYTES) == 0)
            return 8;
    if (std::memcmp(t, "FLT8", TAGBYTES) == 0) {
        split = true;
        return 8;
    }
    if (t[0] >= '1' && t[0] <= '9' && std::memcmp(t + 1, "CHN", 3) == 0)
        return t[0] - '0';
    if (Digit(t[0]) && Digit(t[1]) && (std::memcmp(t + 2, "CH", 2) == 0 || std::memcmp(t + 2, "CN", 2) == 0)) {
        const int n = (t[0] - '0') * 10 + (t[1] - '0');
        return n >= 10 && n <= MAXCHANNELS ? n : 0;
    }
    if (std::memcmp(t, "TDZ", 3) == 0 && t[3] >= '1' && t[3] <= '3')
        return t[3] - '0';
    return 0;
}

// One more than the largest of the 128 order entries at offset, counted in
// patterns of the layout; -1 when an entry is 128 or more.
int NamedPatterns(const Bytes& b, std::size_t offset)
{
    int highest = 0;
    for (int i = 0; i < ORDERSLOTS; i++) {
        const int order = b.At(offset + i);
        if (order >= ORDERSLOTS)
            return -1;
        highest = std::max(highest, order);
    }
    return highest + 1;
}

// The plausibility check of a header without a known tag: sample records
// with volumes of at most 64, finetunes in their nibble and lengths that fit
// (the sample data they declare ends within the file), a song length of 1 to
// 128, order entries below 128, and a file long enough for the patterns the
// orders name. Gives the bytes the file holds past what the header declares,
// or -1 for a header that fails.
std::int64_t Slack(const Bytes& b, int samples, int maxWords, std::size_t songLengthAt, std::size_t patternsAt)
{
    std::int64_t declared = 0;
    for (int i = 0; i < samples; i++) {
        const std::size_t h = HEADEROFFSET + static_cast<std::size_t>(HEADERBYTES) * i;
        const int words = b.U16(h + LENGTHFIELD);
        if (b.At(h + VOLUMEFIELD) > MAXVOLUMEBYTE || b.At(h + FINETUNEFIELD) > MAXFINETUNEBYTE || words > maxWords)
            return -1;
        declared += BYTESPERWORD * static_cast<std::int64_t>(words);
    }
    const int songLength = b.At(songLengthAt);
    if (songLength < 1 || songLength > ORDERSLOTS)
        return -1;
    const int patterns = NamedPatterns(b, songLengthAt + 2);
    if (patterns <= 0)
        return -1;
    declared += static_cast<std::int64_t>(patternsAt) + static_cast<std::int64_t>(PATTERNBYTES) * patterns;
    return static_cast<std::int64_t>(b.Size) >= declared ? static_cast<std::int64_t>(b.Size) - declared : -1;
}

// The tags trackers wrote are text; the bytes of a pattern seldom are.
bool PrintableTag(const std::uint8_t* t)
{
    return std::all_of(t, t + TAGBYTES, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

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
    {0, "\xFD" "7zXZ\0", 6, "an xz file", Packing::None},
    {0, "BZh", 0, "a bzip2 file", Packing::None},
    {0, "PK\x03\x04", 0, "a zip file", Packing::None},
    {0, "PK\x05\x06", 0, "a zip file", Packing::None},
    {2, "-lh", 0, "an LHA file", Packing::None},
    {2, "-lz", 0, "an LHA file", Packing::None},
    {0, "7z\xBC\xAF\x27\x1C", 0, "a 7-Zip file", Packing::None},
    {0, "Rar!", 0, "a RAR file", Packing::None},
    {0, "\x28\xB5\x2F\xFD", 0, "a zstd file", Packing::None},
    {0, "XPKF", 0, "an XPK packed file", Packing::None},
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
    f.Channels = channels;
    f.Samples = samples;
    f.Patterns = patterns;
    return f;
}

ModuleFormat Refused(const char* what)
{
    ModuleFormat f;
    f.What = what ? what : "";
    return f;
}

// The 128 order entries of a prepared image, as the player counts them.
int LoaderPatterns(const std::uint8_t* orders)
{
    int highest = 0;
    for (int i = 0; i < ORDERSLOTS; i++)
        highest = std::max(highest, std::min<int>(orders[i], ORDERSLOTS - 1));
    return highest + 1;
}

// FLT8 names each pattern by the number of its first half, always even: the
// orders are halved, and the two halves of each pattern woven into rows of
// eight channels.
void WeaveSplitPatterns(std::uint8_t* image)
{
    std::uint8_t* orders = image + ORDERSOFFSET;
    for (int i = 0; i < ORDERSLOTS; i++)
        orders[i] = static_cast<std::uint8_t>(orders[i] / 2);
    const int patterns = LoaderPatterns(orders);
    constexpr int HALFROW = CHANNELS * CELLBYTES;
    std::uint8_t woven[2 * PATTERNBYTES];
    for (int p = 0; p < patterns; p++) {
        std::uint8_t* stored = image + PATTERNOFFSET + static_cast<std::size_t>(2 * PATTERNBYTES) * p;
        for (int r = 0; r < ROWS; r++) {
            std::memcpy(woven + 2 * HALFROW * r, stored + HALFROW * r, HALFROW);
            std::memcpy(woven + 2 * HALFROW * r + HALFROW, stored + PATTERNBYTES + HALFROW * r, HALFROW);
        }
        std::memcpy(stored, woven, sizeof woven);
    }
    std::memcpy(image + TAGOFFSET, "8CHN", TAGBYTES);
}

// Moves a 15-sample module's patterns and samples up to where the 31-sample
// layout has them, and its song length, ignored byte and orders with them;
// slots 16 to 31 stay empty.
void WidenSampleSlots(std::uint8_t* image, std::size_t size)
{
    constexpr std::size_t SHIFT = PATTERNOFFSET - OLDPATTERNOFFSET;
    const std::size_t moved = std::min<std::size_t>(size, IMAGESIZE - SHIFT) - OLDPATTERNOFFSET;
    std::memmove(image + PATTERNOFFSET, image + OLDPATTERNOFFSET, moved);
    std::uint8_t song[OLDPATTERNOFFSET - OLDSONGLENGTHOFFSET];
    std::memcpy(song, image + OLDSONGLENGTHOFFSET, sizeof song);
    std::memset(image + OLDSONGLENGTHOFFSET, 0, PATTERNOFFSET - OLDSONGLENGTHOFFSET);
    std::memcpy(image + SONGLENGTHOFFSET, song, sizeof song);
    std::memcpy(image + TAGOFFSET, "M.K.", TAGBYTES);
}

void Normalise(std::uint8_t* image, std::size_t size, const ModuleFormat& f)
{
    if (f.Samples == OLDSAMPLES)
        WidenSampleSlots(image, size);
    else if (f.Split)
        WeaveSplitPatterns(image);
}

}  // namespace

ModuleFormat RecogniseModule(const std::uint8_t* data, std::size_t size)
{
    const Bytes b{data, size};
    if (size == 0)
        return Refused("empty");
    if (size >= static_cast<std::size_t>(PATTERNOFFSET)) {
        bool split = false;
        const int channels = TagChannels(data + TAGOFFSET, split);
        if (channels > 0) {
            ModuleFormat f = Module(std::string(reinterpret_cast<const char*>(data) + TAGOFFSET, TAGBYTES), channels,
                                    NEWSAMPLES, 0);
            f.Split = split;
            int highest = 0;
            for (int i = 0; i < ORDERSLOTS; i++)
                highest = std::max(highest, std::min<int>(data[ORDERSOFFSET + i], ORDERSLOTS - 1));
            f.Patterns = (split ? highest / 2 : highest) + 1;
            return f;
        }
    }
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
    const std::int64_t wide = Slack(b, NEWSAMPLES, 0xFFFF, SONGLENGTHOFFSET, PATTERNOFFSET);
    const std::int64_t narrow = Slack(b, OLDSAMPLES, OLDMAXWORDS, OLDSONGLENGTHOFFSET, OLDPATTERNOFFSET);
    if (wide >= 0 && (narrow < 0 || wide <= narrow) && PrintableTag(data + TAGOFFSET)) {
        ModuleFormat f = Module(std::string(reinterpret_cast<const char*>(data) + TAGOFFSET, TAGBYTES), CHANNELS,
                                NEWSAMPLES, NamedPatterns(b, ORDERSOFFSET));
        f.UnknownTag = true;
        return f;
    }
    if (narrow >= 0)
        return Module("", CHANNELS, OLDSAMPLES, NamedPatterns(b, OLDORDERSOFFSET));
    if (size < static_cast<std::size_t>(PATTERNOFFSET))
        return Refused("too short");
    if (Text(b))
        return Refused("a text file");
    return Refused(nullptr);
}

PreparedModule PrepareModule(std::uint8_t* image, std::size_t size)
{
    PreparedModule m;
    size = std::min<std::size_t>(size, IMAGESIZE);
    m.Format = RecogniseModule(image, size);
    if (m.Format.Packed != Packing::None) {
        const Packing packing = m.Format.Packed;
        const Unpacked u = Unpack(packing, image, size, IMAGESIZE);
        const std::string wrapper = m.Format.What;
        if (!u.Ok) {
            m.Format = Refused(nullptr);
            m.Format.What = "a damaged " + wrapper.substr(wrapper.find(' ') + 1);
            m.Damaged = true;
            return m;
        }
        m.Format = RecogniseModule(u.Bytes.data(), u.Bytes.size());
        if (!m.Format.Playable) {
            m.Format.What = wrapper + (m.Format.What.empty() ? " holding no MOD module" : " holding " + m.Format.What);
            m.Format.Packed = Packing::None;
            return m;
        }
        std::memcpy(image, u.Bytes.data(), u.Bytes.size());
        std::memset(image + u.Bytes.size(), 0, IMAGESIZE - u.Bytes.size());
        size = u.Bytes.size();
        m.Unpacked = packing;
        m.Cut = u.Cut;
    }
    if (m.Format.Playable)
        Normalise(image, size, m.Format);
    return m;
}

int ImageChannels(const std::uint8_t* image)
{
    bool split = false;
    const int channels = TagChannels(image + TAGOFFSET, split);
    return channels > 0 ? channels : CHANNELS;
}

std::string RefusalText(const std::string& path, const PreparedModule& module)
{
    const std::string& what = module.Format.What;
    return path + " is not a MOD module" + (what.empty() ? "" : " (it is " + what + ")");
}

std::string UnknownTagText(const std::string& path, const PreparedModule& module)
{
    // The tag is shown as it is where it is printable, as \xNN where not.
    std::string tag;
    for (char c : module.Format.Tag) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
            tag += c;
        } else {
            static const char HEX[] = "0123456789abcdef";
            tag += "\\x";
            tag += HEX[u >> 4];
            tag += HEX[u & 15];
        }
    }
    return path + " has the unknown tag \"" + tag + "\"; playing it as four channels";
}
