// What a file is, from its bytes: the table of headers to layouts, the
// rewriting of each MOD layout into the one the player reads, the unpacking
// of gzip and PowerPacker, and multichannel modules that sound like music.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/recognise.h"
#include "include/quarnel/quarnel.h"
#include "player/depack.h"
#include "player/effects.h"
#include "tests/player_rig.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A short tune on the first four channels, named by a tag.
ModWriterSong TaggedSong(const std::string& tag, int channels, int patterns = 2)
{
    ModWriterSong song;
    song.Tag = tag;
    song.Channels = channels;
    // Sample 2 comes last in the file, and the cases that drop the final 100 bytes to lose a whole
    // sample depend on its length of 100.
    song.Sample(1).Data = RampSample(200);
    song.Sample(2).Data = RampSample(100);
    song.SongLength = patterns;
    for (int p = 0; p < patterns; p++) {
        song.Orders[p] = static_cast<std::uint8_t>(p);
        // Channel c has its one note of pattern p at row (7c + p) % 64, so channel 3 of pattern 1
        // has it at row 22. As 7 and 64 share no factor, no two channels of a pattern share a row.
        // Command C sets volume 32 + c, which reaches 63 on the last of 32 channels and so stays
        // within the limit of 64.
        for (int c = 0; c < channels; c++)
            song.Cell(p, (7 * c + p) % 64, c) = {1 + c % 2, 428 - 10 * (c % 8), 0xC, 32 + c};
    }
    return song;
}

// A song without a tag in the 15-slot layout, where the song length sits at byte 470, the Restart
// byte at 471, the 128 orders from 472 and the patterns from 600. The offsets in the broken table
// of Cases() count on this layout, and on the three positions for what lies inside the song.
ModWriterSong Soundtracker()
{
    ModWriterSong song = TaggedSong("", 4, 3);
    song.SampleSlots = 15;
    song.Restart = 0x78;
    return song;
}

Bytes Write(ModWriterSong song) { return WriteMod(song); }

// Takes the bytes by value, so change may edit or resize them freely while the caller's copy stays
// whole. That lets one written song serve several cases.
template <class Change>
Bytes Changed(Bytes b, Change change)
{
    change(b);
    return b;
}

// Overwrites in place and grows the file with zeros when the text would run past its end. The
// length comes from the std::string, so text holding a zero byte must be built with an explicit
// length or it ends there.
Bytes Put(Bytes b, std::size_t at, const std::string& text)
{
    if (b.size() < at + text.size())
        b.resize(at + text.size(), 0);
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

// A file of size bytes, zero but for text at offset at.
Bytes Signed(std::size_t at, const std::string& text, std::size_t size = 2048) { return Put(Bytes(size, 0), at, text); }

// One file and what recognising it must give. What is compared for playable files too, where it
// has to be empty. The last three fields have defaults so that a short initialiser means a known
// tag, an unchecked tracker and no vertical blank timing.
struct FormatCase {
    std::string Name;
    Bytes File;
    bool Playable;
    std::string Tag;
    // Compared with the recognised format for playable files. Refused rows carry zeros here.
    int Channels, Samples, Patterns;
    std::string What;  // for the refused, and the wrappers
    bool Unknown = false;
    std::string Tracker = "";  // what wrote it; unchecked when empty
    bool VBlank = false;       // timed by the vertical blank
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter,
// instead of dumping the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Name; }

// Builds the table in code because most files come from the module writer, some then damaged byte
// by byte. The names turn into test names, which GoogleTest requires to be unique, so a tag that
// appears a second time needs a suffix, as in FLT8ThreePatterns.
std::vector<FormatCase> Cases()
{
    std::vector<FormatCase> cases;
    // The common row: a two-pattern song with 31 samples that must be recognised under its own
    // tag, with no check of the tracker.
    const auto tagged = [&](const std::string& tag, int channels) {
        cases.push_back({tag, Write(TaggedSong(tag, channels)), true, tag, channels, 31, 2, ""});
    };
    for (const char* tag : {"M.K.", "M!K!", "M&K!", "FLT4", "N.T.", "FEST", "LARD", "NSMS"})
        tagged(tag, 4);
    for (int n = 1; n <= 9; n++)
        tagged(std::to_string(n) + "CHN", n);
    // atoi stops at the first character that is no digit, so "24CH" gives 24.
    for (const char* tag : {"10CH", "12CH", "16CH", "24CH", "32CH"})
        tagged(tag, std::atoi(tag));
    for (const char* tag : {"10CN", "16CN", "32CN"})
        tagged(tag, std::atoi(tag));
    for (const char* tag : {"OCTA", "OKTA", "CD81", "FLT8"})
        tagged(tag, 8);
    for (const char* tag : {"TDZ1", "TDZ2", "TDZ3"})
        tagged(tag, tag[3] - '0');
    // FLT8 names its patterns by their first halves: 0, 2 and 4 are three patterns.
    cases.push_back({"FLT8ThreePatterns", Write(TaggedSong("FLT8", 8, 3)), true, "FLT8", 8, 31, 3, ""});

    // The last character is the channel count here: "FA06" gives '6' - '0' = 6. These rows also
    // check the tracker, which tagged() leaves out.
    for (const char* tag : {"FA04", "FA06", "FA08"})
        cases.push_back({tag, Write(TaggedSong(tag, tag[3] - '0')), true, tag, tag[3] - '0', 31, 2, "", false, "Digital Tracker"});
    // The count is given by hand because the last digit of this tag is 1, not the 6 channels.
    cases.push_back({"CD61", Write(TaggedSong("CD61", 6)), true, "CD61", 6, 31, 2, "", false, "Octalyser"});
    // Both tags are in the four-channel list above already. These rows add the tracker check, and
    // the suffix keeps the names apart.
    for (const char* tag : {"M&K!", "FEST"})
        cases.push_back({std::string(tag) + "Tuning", Write(TaggedSong(tag, 4)), true, tag, 4, 31, 2, "", false,
                         "His Master's Noise"});
    // Eight channels under M.K., told by the size alone, with the 0 its
    // tracker wrote after the song length; one byte more, or ProTracker's 127
    // there, and it is the four-channel module that size would otherwise be.
    ModWriterSong wide = TaggedSong("M.K.", 8);
    // Two eight-channel patterns take 2 * 64 * 8 * 4 = 4096 bytes, so with the 1084 header bytes
    // and 300 sample bytes the file has 5480. Read as four channels, the patterns would take 2048
    // and leave 2048 bytes over, which is the difference the size gives away.
    wide.Restart = 0;
    cases.push_back({"EightChannelsUnderMK", Write(wide), true, "M.K.", 8, 31, 2, "", false, "8-channel MOD"});
    cases.push_back({"EightChannelsUnderMKOneByteMore", Changed(Write(wide), [](Bytes& b) { b.push_back(0); }), true,
                     "M.K.", 4, 31, 2, "", false, "ProTracker"});
    cases.push_back({"EightChannelsUnderMKAsProTracker", Write(TaggedSong("M.K.", 8)), true, "M.K.", 4, 31, 2, "", false,
                     "ProTracker"});
    // The first mark ends in a zero byte and so needs its length of 4 spelled out. The name takes
    // three characters of it, which leaves that byte out.
    for (const std::string& mark : {std::string("MTN\0", 4), std::string("IT10")})
        cases.push_back({"IceTracker" + mark.substr(0, 3), Write(TaggedSong(mark, 4, 3)), true, mark, 4, 31, 3, "", false,
                         "Ice Tracker"});
    // Order entries past the song length that name patterns the file lacks.
    const auto junk = [](ModWriterSong song) {
        // The entry two places past the song's end names pattern 80 while the file holds two or
        // three, so the pattern count expected below stays that of the song. The lambda has its
        // own copy of the song to change.
        song.PadPatterns = false;
        song.Orders[song.SongLength + 2] = 0x50;
        return WriteMod(song);
    };
    cases.push_back({"JunkOrders", junk(TaggedSong("M.K.", 4)), true, "M.K.", 4, 31, 2, "", false, "ProTracker"});
    cases.push_back({"FifteenSamplesJunkOrders", junk(Soundtracker()), true, "", 4, 15, 3, ""});
    cases.push_back({"UnknownTagJunkOrders", junk(TaggedSong("ABCD", 4)), true, "ABCD", 4, 31, 2, "", true});
    cases.push_back({"VBlankTiming", Write(VBlankSong()), true, "M.K.", 4, 31, 1, "", false, "ProTracker", true});
    cases.push_back({"UltimateSoundtracker", Write(UltimateSong()), true, "", 4, 15, 1, "", false, "Ultimate Soundtracker"});
    cases.push_back({"LaterSoundtracker", Write(Soundtracker()), true, "", 4, 15, 3, "", false, "Soundtracker"});
    // Differs from UltimateSong() just in the high digit of four parameters on channel 0, which
    // are cleared. That alone changes the expected tracker, so the parameters take part in telling
    // the two apart.
    ModWriterSong portamentos = UltimateSong();
    for (int row = 0; row < 4; row++)
        portamentos.Cell(0, row, 0).Param &= 0x0F;
    cases.push_back({"SoundtrackerPortamentos", Write(portamentos), true, "", 4, 15, 1, "", false, "Soundtracker"});
    // Headers whose file ends before the first pattern.
    cases.push_back({"HeaderOnly6CHN", Put(Bytes(1084, 0), TAGOFFSET, "6CHN"), false, "", 0, 0, 0, "no pattern data"});
    // Four bytes longer than the 6CHN header and still without pattern data, whereas an M.K. file
    // plays from byte 1085 on: this layout has four more bytes ahead of its patterns.
    cases.push_back({"HeaderOnlyFA06", Put(Bytes(1088, 0), TAGOFFSET, "FA06"), false, "", 0, 0, 0, "no pattern data"});
    // The Ice Tracker header reaches to byte 1468, 384 bytes further than the 1084 of the tagged
    // layouts, so a cut there leaves no pattern byte.
    cases.push_back({"HeaderOnlyIceTracker", Changed(Write(TaggedSong("IT10", 4)), [](Bytes& b) { b.resize(1468); }), false,
                     "", 0, 0, 0, "no pattern data"});

    // Tags nobody wrote: a plausible header plays as four channels, others are refused.
    for (const char* tag : {"ABCD", "33CH", "09CH", "TDZ4", "0CHN"})
        cases.push_back({tag, Write(TaggedSong(tag, 4)), true, tag, 4, 31, 2, "", true});
    // The sample records start after the 20 title bytes and hold the volume 25 bytes in, so this
    // is the first sample's. 65 is one more than a volume can be, and without a known tag that is
    // enough to refuse the file.
    cases.push_back({"UnknownTagLoudSample", Changed(Write(TaggedSong("ABCD", 4)), [](Bytes& b) { b[20 + 25] = 65; }),
                     false, "", 0, 0, 0, ""});
    // The orders start at 20 + 31 * 30 + 2 = 952. Entry 100 lies far past the two positions of the
    // song, yet its value still counts: 128 is out of range for a pattern number, while the 80 of
    // UnknownTagJunkOrders is let through.
    cases.push_back({"UnknownTagOrder128", Changed(Write(TaggedSong("ABCD", 4)), [](Bytes& b) { b[952 + 100] = 128; }),
                     false, "", 0, 0, 0, ""});
    // Cut short in its last sample, it plays; cut short before it, it is refused.
    cases.push_back({"UnknownTagSamplesCutShort", Changed(Write(TaggedSong("ABCD", 4)), [](Bytes& b) { b.pop_back(); }),
                     true, "ABCD", 4, 31, 2, "", true});
    // Takes away the whole of sample 2, where the row above loses one byte of it. The header then
    // promises a sample of which nothing is there.
    cases.push_back({"UnknownTagLastSampleMissing", Changed(Write(TaggedSong("ABCD", 4)), [](Bytes& b) { b.resize(b.size() - 100); }),
                     false, "", 0, 0, 0, ""});
    // The two patterns would end at 1084 + 2 * 1024 = 3132, and byte 2000 falls inside the first
    // of them.
    cases.push_back({"UnknownTagPatternsMissing", Changed(Write(TaggedSong("ABCD", 4)), [](Bytes& b) { b.resize(2000); }),
                     false, "", 0, 0, 0, ""});

    // Soundtracker's 15 samples: plausible and implausible headers.
    cases.push_back({"FifteenSamples", Write(Soundtracker()), true, "", 4, 15, 3, ""});
    // More bytes than the header accounts for are accepted. Fewer are accepted as long as the last
    // sample is merely shortened, which the next two rows test from either side.
    cases.push_back({"FifteenSamplesWithTrailingBytes", Changed(Write(Soundtracker()), [](Bytes& b) { b.resize(b.size() + 100); }),
                     true, "", 4, 15, 3, ""});
    cases.push_back({"FifteenSamplesCutShort", Changed(Write(Soundtracker()), [](Bytes& b) { b.pop_back(); }),
                     true, "", 4, 15, 3, ""});
    cases.push_back({"FifteenSamplesCutBeforeTheLastSample", Changed(Write(Soundtracker()), [](Bytes& b) { b.resize(b.size() - 100); }),
                     false, "", 0, 0, 0, ""});
    // Single bytes that each make a playable 15-sample file implausible. Records of 30 bytes start
    // at 20, with the length at 22, the finetune at 24 and the volume at 25 inside a record. A
    // song length must lie in 1 to 128, so both neighbours of that range are tried.
    const struct {
        const char* Name;
        // An offset from the start of the file. Two examples: 20 + 30 * 3 + 22 is the high byte of
        // the fourth sample's length, where 0x81 claims at least 0x8100 words or 66048 bytes. 472
        // + 2 is the song's third position, so unlike an entry past the song's end it must name a
        // pattern the file has, and 60 does not.
        std::size_t At;
        std::uint8_t Value;
    } broken[] = {
        {"FifteenSamplesVolume65", 20 + 30 * 14 + 25, 65},
        {"FifteenSamplesFinetuneByte", 20 + 24, 0x10},
        {"FifteenSamplesLength", 20 + 30 * 3 + 22, 0x81},
        {"FifteenSamplesSongLength0", 470, 0},
        {"FifteenSamplesSongLength129", 470, 129},
        {"FifteenSamplesOrder128", 472 + 127, 128},
        {"FifteenSamplesOrderPastFile", 472 + 2, 60},
    };
    for (const auto& b : broken)
        cases.push_back({b.Name, Changed(Write(Soundtracker()), [&b](Bytes& f) { f[b.At] = b.Value; }), false, "", 0, 0, 0, ""});

    // The other formats, by their signatures.
    const struct {
        const char* Name;
        std::size_t At;
        // A std::string so that a magic may hold zero bytes, given with its length in the xz and
        // WAVE rows. The xz literal is split because the 7 would otherwise be read as part of the
        // hex escape before it.
        std::string Magic;
        const char* What;
    } refused[] = {
        {"XM", 0, "Extended Module: tune", "an XM module"},
        {"S3M", 44, "SCRM", "an S3M module"},
        {"IT", 0, "IMPM", "an IT module"},
        {"MED", 0, "MMD0", "a MED/OctaMED module"},
        {"OctaMED", 0, "MMD1", "a MED/OctaMED module"},
        {"MTM", 0, "MTM\x10", "an MTM module"},
        {"669", 0, "if", "a 669 module"},
        {"STM", 20, "!Scream!\x1A\x02", "an STM module"},
        {"OKT", 0, "OKTASONG", "an OKT (Oktalyzer) module"},
        {"AMF", 0, "AMF\x0E", "an AMF module"},
        {"DBM", 0, "DBM0", "a DBM (DigiBooster Pro) module"},
        {"gzip", 0, "\x1F\x8B\x08", "a gzip file"},
        {"xz", 0, std::string("\xFD" "7zXZ\0", 6), "an xz file"},
        {"bzip2", 0, "BZh91AY&SY", "a bzip2 file"},
        {"zip", 0, "PK\x03\x04", "a zip file"},
        {"LHA", 2, "-lh5-", "an LHA file"},
        {"PowerPacker", 0, "PP20", "a PowerPacker file"},
        {"PackIce", 0, "ICE!", "a Pack-Ice packed file"},
        {"CrunchMania", 0, "CrM!", "a Crunch-Mania packed file"},
        {"XPK", 0, "XPKF", "an XPK packed file"},
        {"WAVE", 0, std::string("RIFF\x24\x08\0\0WAVEfmt ", 16), "a RIFF/WAVE sound file"},
        {"FLAC", 0, "fLaC", "a FLAC sound file"},
        {"Ogg", 0, "OggS", "an Ogg file"},
        {"MP3Tagged", 0, "ID3\x03", "an MP3 sound file"},
        {"MP3Frame", 0, "\xFF\xFB\x90\x64", "an MP3 sound file"},
    };
    // The files are 2048 bytes long, more than any tagged header of 1084, so a refusal cannot come
    // from the length. A wrapper's signature alone is enough here, as recognising a file does not
    // unpack it.
    for (const auto& r : refused)
        cases.push_back({r.Name, Signed(r.At, r.Magic), false, "", 0, 0, 0, r.What});
    cases.push_back({"Text", Bytes(3000, 'a'), false, "", 0, 0, 0, "a text file"});

    // Files at the edges of the layouts.
    const Bytes full = Write(TaggedSong("M.K.", 4, 1));
    cases.push_back({"Empty", {}, false, "", 0, 0, 0, "empty"});
    cases.push_back({"OneByte", {'M'}, false, "", 0, 0, 0, "too short"});
    // 600 bytes are exactly a 15-sample header, 472 + 128, with nothing behind it.
    cases.push_back({"Bytes600", Bytes(600, 0), false, "", 0, 0, 0, "too short"});
    cases.push_back({"Bytes1083", Bytes(full.begin(), full.begin() + 1083), false, "", 0, 0, 0, "too short"});
    cases.push_back({"Bytes1084", Bytes(full.begin(), full.begin() + 1084), false, "", 0, 0, 0, "no pattern data"});
    // One pattern byte is enough when the tag is known, although 1023 bytes of the pattern and
    // both samples are missing. Files with an unknown tag or none must hold their patterns
    // complete.
    cases.push_back({"Bytes1085", Bytes(full.begin(), full.begin() + 1085), true, "M.K.", 4, 31, 1, ""});
    // Long enough for a header but without a tag or a plausible 15-sample layout, so it is refused
    // with no explanation: What stays empty.
    cases.push_back({"Zeros1084", Bytes(1084, 0), false, "", 0, 0, 0, ""});
    return cases;
}

// The fixture adds nothing. It lets two tests run over the same table, one on the internal
// functions and one on the library's interface.
class FormatTable : public testing::TestWithParam<FormatCase> {};

}  // namespace

// Checks the recognised format first. For a playable file it goes on to the rig and to preparing
// an image, so that the counts read from the header are held against what the player, its chip and
// the decoded patterns really use.
TEST_P(FormatTable, HeadersTellTheLayout)
{
    const FormatCase& c = GetParam();
    const ModuleFormat f = RecogniseModule(c.File.data(), c.File.size());
    EXPECT_EQ(f.Playable, c.Playable);
    EXPECT_EQ(f.What, c.What);
    if (c.Playable) {
        EXPECT_EQ(f.Tag, c.Tag);
        EXPECT_EQ(f.Channels, c.Channels);
        EXPECT_EQ(f.Samples, c.Samples);
        EXPECT_EQ(f.Patterns, c.Patterns);
        // FLT8 is the one layout here that stores an eight-channel pattern as two halves, so Split
        // is derived from the tag and needs no field in the table.
        EXPECT_EQ(f.Split, c.Tag == "FLT8");
        EXPECT_EQ(f.UnknownTag, c.Unknown);
        if (!c.Tracker.empty()) {
            EXPECT_EQ(f.Tracker, c.Tracker);
        }
        // What the player then makes of it.
        PlayerRig rig(c.File);
        EXPECT_EQ(rig.Module.Format.Rules.VBlank, c.VBlank);
        // Preparing wrote nothing past the extent it tells.
        std::vector<std::uint8_t> image(IMAGESIZE, 0);
        // The image is zero behind the file, so a byte other than zero past Extent shows up as a
        // stray write, or as an extent that ends too early. The file has to fit in IMAGESIZE.
        std::copy(c.File.begin(), c.File.end(), image.begin());
        const std::size_t extent = PrepareModule(image.data(), c.File.size()).Extent;
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(extent), image.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(rig.Player->Channels(), c.Channels);
        EXPECT_EQ(rig.Chip->VoiceCount, c.Channels);
        EXPECT_EQ(rig.Player->DecodedPatterns(), c.Patterns);
    }
}

// What the library tells of bytes without opening them is what an open finds.
TEST_P(FormatTable, IdentifyTellsWhatAnOpenFinds)
{
    const FormatCase& c = GetParam();
    quarnel_identity id;
    // The size has to be filled in before the call. The checks on the other fields below rely on
    // quarnel_identify setting them.
    id.size = sizeof id;
    const int kind = quarnel_identify(c.File.data(), c.File.size(), &id);
    int opened = -1;
    char error[256] = "";
    quarnel_module* m = quarnel_open_ex(c.File.data(), c.File.size(), nullptr, &opened, error, sizeof error);
    // The same kind must come back by three ways: the return value, the identity and a real open.
    // Playable in the table then has to agree with QUARNEL_OK.
    EXPECT_EQ(kind, opened);
    EXPECT_EQ(id.kind, kind);
    EXPECT_EQ(kind == QUARNEL_OK, c.Playable);
    if (m) {
        EXPECT_STREQ(id.format, quarnel_format_name(m));
        EXPECT_STREQ(id.tag, quarnel_format_tag(m));
        EXPECT_EQ(id.channels, quarnel_channel_count(m));
        EXPECT_EQ(id.samples, quarnel_sample_count(m));
        EXPECT_STREQ(id.what, "");
        EXPECT_STREQ(id.reason, "");
    } else {
        // The reason is the very text an open reports, so a caller can show it without trying to
        // open the file.
        EXPECT_STREQ(id.reason, error);
        EXPECT_EQ(id.channels, 0);
        EXPECT_STREQ(id.format, "");
        // A wrapper's data is unpacked to tell what it holds.
        if (id.packing == QUARNEL_PACKING_NONE && c.What != "empty" && c.What != "too short") {
            // Wrappers are left out because the table names the wrapper while the identity tells
            // of its contents. Empty and too short files are not compared either.
            EXPECT_EQ(id.what, c.What);
        }
    }
    // Also reached with a null m, for the files that were refused.
    quarnel_close(m);
}

// Tags become test names with their other characters in hex: "M.K." is Mx2EKx2E.
INSTANTIATE_TEST_SUITE_P(Files, FormatTable, testing::ValuesIn(Cases()), [](const testing::TestParamInfo<FormatCase>& info) {
    // GoogleTest takes letters, digits and underscores in these names, and the tags hold dots,
    // ampersands and exclamation marks.
    std::string name;
    for (const char c : info.param.Name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else {
            // Room for 'x', two digits and the closing zero. The cast below keeps a negative char
            // from being widened to eight hex digits, which would not fit.
            char hex[4];
            std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
            name += hex;
        }
    }
    return name;
});

// Every cell of every channel lands in its row and channel, in all layouts.
TEST(FormatLayouts, EveryCellLandsInItsChannel)
{
    for (const auto& [tag, channels] : std::vector<std::pair<std::string, int>>{
             {"M.K.", 4}, {"6CHN", 6}, {"FLT8", 8}, {"OCTA", 8}, {"16CH", 16}, {"32CN", 32}, {"TDZ3", 3}, {"", 4},
             {"FA06", 6}, {"CD61", 6}, {"M.K.", 8}, {"IT10", 4}}) {
        SCOPED_TRACE(tag);
        ModWriterSong song;
        song.Tag = tag;
        song.Channels = channels;
        // The empty tag stands for the 15-sample layout. The sample numbers written below stay
        // within 1 to 15 for this reason.
        song.SampleSlots = tag.empty() ? 15 : 31;
        song.Restart = tag == "M.K." && channels == 8 ? 0 : 127;  // eight channels told by the size
        song.SongLength = 3;
        song.Sample(1).Data = RampSample(8);
        // The orders run backwards so that a position and its pattern differ. The cells encode
        // where they belong: row 20 of channel 3 in pattern 2 gets sample 1 + 23 % 15 = 9, effect
        // 5 and parameter 20. Along a row the sample number repeats after 15 channels and the
        // effect after 16, so no two of 32 channels share both.
        for (int p = 0; p < 3; p++) {
            song.Orders[p] = static_cast<std::uint8_t>(2 - p);
            for (int row = 0; row < 64; row++)
                for (int c = 0; c < channels; c++)
                    song.Cell(p, row, c) = {1 + (row + c) % 15, 856, (c + p) % 16, row};
        }
        PlayerRig rig(song);
        ASSERT_EQ(rig.Player->Channels(), channels);
        // Ice Tracker's patterns are numbered as its positions first play them.
        const bool ice = tag == "IT10";
        // Ice Tracker numbers by first use, so the positions give 0, 1, 2 whatever the song's
        // orders were. The others keep the writer's numbers, FLT8 included, whose file stores them
        // differently.
        EXPECT_EQ((std::vector<int>{rig.Player->PatternAt(0), rig.Player->PatternAt(1), rig.Player->PatternAt(2)}),
                  (ice ? std::vector<int>{0, 1, 2} : std::vector<int>{2, 1, 0}));
        for (int position = 0; position < 3; position++)
            for (int row = 0; row < 64; row++)
                for (int c = 0; c < channels; c++) {
                    // The writer's pattern, from which the expected cell is worked out, while the
                    // cell itself is fetched by the player's number. For Ice Tracker the two
                    // differ: position 0 is the writer's pattern 2 and the player's 0.
                    const int p = song.Orders[position];
                    const ModPlayer::Pattern::Event& e =
                        PlayerProbe::Cell(*rig.Player, rig.Player->PatternAt(position), row, c);
                    // E's sub-command comes decoded into a command of its own.
                    const DecodedCommand want = DecodeCommand((c + p) % 16, row);
                    // The period 856 is the same in all cells and must be decoded as note 13.
                    // Position is told by the other three values.
                    ASSERT_EQ(std::make_tuple(e.SampleNo, e.Note, e.Effect, e.Param),
                              std::make_tuple(1 + (row + c) % 15, 13, want.Command, want.Param))
                        << "pattern " << p << ", row " << row << ", channel " << c;
                }
        // The sample data follows the patterns.
        const std::vector<std::int8_t> data(rig.SampleData(1), rig.SampleData(1) + 8);
        // A wrong header length or pattern count would move the start of the samples, and these 8
        // bytes would not match.
        EXPECT_EQ(data, RampSample(8));
    }
}

// A 15-sample module is the same song as its 31-sample conversion, whatever
// its byte after the song length holds; its loop starts count bytes where
// the conversion's count words.
TEST(FormatLayouts, FifteenSamplesSoundLikeTheirConversion)
{
    ModWriterSong song = Soundtracker();
    song.Sample(1).Data = SineSample(128);
    song.Sample(1).LoopStart = 16;
    song.Sample(1).LoopLength = 32;
    // Slot 15 is the highest both layouts have, so the last record of the short header is tested
    // as well, with a finetune.
    song.Sample(15).Data = RampSample(500);
    song.Sample(15).Finetune = 3;
    song.Cell(0, 0, 3) = {15, 214, 4, 0x46};
    song.Cell(0, 8, 1) = {1, 113, 0, 0x37};
    // Copied after the edits above, so the two songs differ in nothing but the layout and the
    // Restart byte.
    ModWriterSong converted = song;
    converted.SampleSlots = 31;
    converted.Restart = 127;
    // Three seconds at 48000 frames, two floats to a frame. Each song gets a rig of its own, so no
    // state passes from one to the other.
    const auto play = [](const ModWriterSong& s) {
        PlayerRig rig(s);
        std::vector<float> out(2 * 48000 * 3);
        rig.Render(out.data(), 48000 * 3);
        return out;
    };
    const std::vector<float> old = play(song);
    const std::vector<float> wide = play(converted);
    EXPECT_EQ(std::memcmp(old.data(), wide.data(), old.size() * sizeof(float)), 0);
    // Two silent renderings would be equal as well, so the sound has to reach a real level.
    EXPECT_GT(*std::max_element(old.begin(), old.end()), 0.1f);
}

// --- Unpacking ----------------------------------------------------------------

namespace {

// Maps each Packing to the packer that produces it, so that the tests below can loop over the
// enum. None hands the data back unchanged.
Bytes Packed(Packing packing, const Bytes& data)
{
    switch (packing) {
    case Packing::Gzip:
        return GzipBytes(data);
    case Packing::Xz:
        return XzBytes(data);
    case Packing::Bzip2:
        return Bzip2Bytes(data);
    case Packing::PowerPacker:
        return CrunchPowerPacker(data);
    case Packing::None:
        break;
    }
    return data;
}

}  // namespace

TEST(FormatUnpack, PowerPackerAndGzipGiveBackTheBytes)
{
    // From nothing and a single byte through a long run and a real module to noise that hardly
    // packs. An empty input must unpack with Ok set and no bytes; calling it an empty file is left
    // to the refusal line.
    std::vector<Bytes> inputs = {{}, {42}, Bytes(5000, 0), WriteMod(TaggedSong("8CHN", 8, 3))};
    Bytes noise(3000);
    // A fixed seed gives the same noise in each run. The top eight bits are used because the low
    // bits of such a generator repeat after a few steps.
    std::uint32_t seed = 7;
    for (std::uint8_t& b : noise) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    inputs.push_back(noise);
    for (const Bytes& in : inputs) {
        SCOPED_TRACE(in.size());
        // PowerPacker's four offset widths are stored in the file, so an unpacker must read them
        // from there. The second set, all equal, would expose one that assumes the usual values.
        for (std::array<std::uint8_t, 4> widths : {std::array<std::uint8_t, 4>{9, 10, 12, 13}, {9, 9, 9, 9}}) {
            const Bytes packed = CrunchPowerPacker(in, widths);
            EXPECT_EQ(RecogniseModule(packed.data(), packed.size()).Packed, Packing::PowerPacker);
            const Unpacked u = Unpack(Packing::PowerPacker, packed.data(), packed.size(), IMAGESIZE);
            EXPECT_TRUE(u.Ok);
            EXPECT_EQ(u.Bytes, in);
        }
        for (const auto& [packing, packed] : {std::make_pair(Packing::Gzip, GzipBytes(in)),
                                              std::make_pair(Packing::Xz, XzBytes(in)),
                                              std::make_pair(Packing::Bzip2, Bzip2Bytes(in))}) {
            EXPECT_EQ(RecogniseModule(packed.data(), packed.size()).Packed, packing);
            const Unpacked u = Unpack(packing, packed.data(), packed.size(), IMAGESIZE);
            EXPECT_TRUE(u.Ok);
            EXPECT_FALSE(u.Cut);
            EXPECT_EQ(u.Bytes, in);
        }
    }
}

// Every unpacker writes no more than it is given room for, and tells a cut:
// data one byte longer than the room fills it and says so, data as long fits.
TEST(FormatUnpack, NothingIsUnpackedPastTheRoom)
{
    // Longer than 64 KiB, and with a value that changes about every 43 bytes, so there are runs to
    // pack and still a pattern in which a misplaced byte shows.
    Bytes data(70000);
    for (std::size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<std::uint8_t>(i * 7 / 300);
    const std::size_t room = data.size() - 1;
    for (Packing packing : {Packing::Gzip, Packing::Xz, Packing::Bzip2, Packing::PowerPacker}) {
        SCOPED_TRACE(static_cast<int>(packing));
        const Bytes packed = Packed(packing, data);
        // The output is larger than the room and filled with 0xAA. With room one byte less than
        // the data, 17 bytes behind it must still hold that value after the call.
        Bytes out(data.size() + 16, 0xAA);
        const UnpackResult cut = UnpackInto(packing, packed.data(), packed.size(), out.data(), room);
        // Running out of room is no failure: Ok stays set, and Cut alone tells that more was to
        // come.
        EXPECT_TRUE(cut.Ok);
        EXPECT_TRUE(cut.Cut);
        EXPECT_EQ(cut.Size, room);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(room), out.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(), [](std::uint8_t b) { return b == 0xAA; }));
        // With one byte more the data fits exactly, and a full output must not be mistaken for a
        // cut one.
        const UnpackResult fits = UnpackInto(packing, packed.data(), packed.size(), out.data(), data.size());
        EXPECT_TRUE(fits.Ok);
        EXPECT_FALSE(fits.Cut);
        EXPECT_EQ(fits.Size, data.size());
    }
}

// Damaged packed data is refused, never read or written out of bounds (the
// sanitizer build runs this): every cut and many flipped bytes of a file.
TEST(FormatUnpack, DamagedDataIsRefusedSafely)
{
    const Bytes module = WriteMod(TaggedSong("M.K.", 4, 2));
    for (Packing packing : {Packing::PowerPacker, Packing::Gzip, Packing::Xz, Packing::Bzip2}) {
        SCOPED_TRACE(static_cast<int>(packing));
        const Bytes packed = Packed(packing, module);
        // Counts the cuts that were refused, starting with no bytes at all. The check asks for at
        // least one, so it does not depend on which lengths are.
        int refused = 0;
        for (std::size_t cut = 0; cut < packed.size(); cut += 7) {
            const Unpacked u = Unpack(packing, packed.data(), cut, IMAGESIZE);
            refused += !u.Ok;
        }
        EXPECT_GT(refused, 0);
        // Flips four bits of one byte at a time, beginning in the signature, which Unpack still
        // gets to see as the packing is passed in. Some flips may leave the data readable, so the
        // result is held to the size limit and not to a refusal.
        for (std::size_t at = 0; at < packed.size(); at += 3) {
            Bytes damaged = packed;
            damaged[at] ^= 0x5A;
            const Unpacked u = Unpack(packing, damaged.data(), damaged.size(), IMAGESIZE);
            EXPECT_LE(u.Bytes.size(), static_cast<std::size_t>(IMAGESIZE));
        }
    }
    // A length that claims more than the bits hold, and offsets before the start.
    const Bytes liar = {'P', 'P', '2', '0', 9, 10, 12, 13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_FALSE(Unpack(Packing::PowerPacker, liar.data(), liar.size(), IMAGESIZE).Ok);
}

TEST(FormatUnpack, PreparingUnpacksAndRefusesWhatIsInside)
{
    const Bytes module = WriteMod(TaggedSong("6CHN", 6, 2));
    for (const Bytes& packed : {GzipBytes(module), XzBytes(module), Bzip2Bytes(module), CrunchPowerPacker(module)}) {
        // Both images are compared over their full size, so preparing must also clear what is left
        // of the packed bytes behind the module. plain does not go through PrepareModule, which
        // means a 6CHN module needs no rewriting.
        std::vector<std::uint8_t> image(IMAGESIZE, 0), plain(IMAGESIZE, 0);
        std::copy(packed.begin(), packed.end(), image.begin());
        std::copy(module.begin(), module.end(), plain.begin());
        const PreparedModule m = PrepareModule(image.data(), packed.size());
        EXPECT_TRUE(m.Format.Playable);
        EXPECT_EQ(m.Format.Channels, 6);
        EXPECT_NE(m.Unpacked, Packing::None);
        EXPECT_TRUE(image == plain) << "the image holds the module as if it had been read plain";
    }
    const Bytes xm = Signed(0, "Extended Module: x");
    const Bytes gz = GzipBytes(xm);
    std::vector<std::uint8_t> image(IMAGESIZE, 0);
    std::copy(gz.begin(), gz.end(), image.begin());
    const PreparedModule m = PrepareModule(image.data(), gz.size());
    EXPECT_FALSE(m.Format.Playable);
    EXPECT_EQ(ModuleRefusal(m), "not a MOD module (it is a gzip file holding an XM module)");
    Bytes damaged = gz;
    damaged.resize(damaged.size() / 2);
    // The halved file is shorter than the one copied in before, whose second half would otherwise
    // still follow it in the image.
    std::fill(image.begin(), image.end(), 0);
    std::copy(damaged.begin(), damaged.end(), image.begin());
    EXPECT_EQ(ModuleRefusal(PrepareModule(image.data(), damaged.size())), "not a MOD module (it is a damaged gzip file)");
}

// What a wrapper holds that is no module, in one line each.
TEST(FormatUnpack, WrappersOfNothingSaySo)
{
    const struct {
        Bytes File;
        const char* Line;
    } cases[] = {
        {GzipBytes({}), "not a MOD module (it is an empty gzip file)"},
        {XzBytes({}), "not a MOD module (it is an empty xz file)"},
        {Bzip2Bytes(Bytes(300, 7)), "not a MOD module (it is a bzip2 file holding too little to be a module)"},
        {GzipBytes(Bytes(300, 7)), "not a MOD module (it is a gzip file holding too little to be a module)"},
        {CrunchPowerPacker(Bytes(10, 1)), "not a MOD module (it is a PowerPacker file holding too little to be a module)"},
        {GzipBytes(Put(Bytes(1084, 0), TAGOFFSET, "6CHN")), "not a MOD module (it holds no pattern data)"},
        {Changed(XzBytes(Bytes(5000, 1)), [](Bytes& b) { b[b.size() / 2] ^= 0x40; }), "not a MOD module (it is a damaged xz file)"},
        {Signed(0, "ICE!"), "not a MOD module (it is a Pack-Ice packed file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        std::vector<std::uint8_t> image(IMAGESIZE, 0);
        std::copy(c.File.begin(), c.File.end(), image.begin());
        const PreparedModule m = PrepareModule(image.data(), c.File.size());
        EXPECT_FALSE(m.Format.Playable);
        EXPECT_EQ(ModuleRefusal(m), c.Line);
        // PrepareModule may have to unpack before it can refuse, as for a gzip file of 300 bytes.
        // What it unpacked must not be left over the file's own bytes.
        EXPECT_TRUE(std::equal(c.File.begin(), c.File.end(), image.begin())) << "a refusal leaves the image as it was";
    }
}

// An intact gzip file larger than the image is read only in part, so its
// stream ends early: the module inside is larger still, and its start plays
// as a plain file's would.
TEST(FormatUnpack, AGzipFileLargerThanTheImagePlaysItsStart)
{
    ModWriterSong song = TaggedSong("M.K.", 4, 1);
    // Noise, so that the gzip file itself comes out longer than the image; data that packs well
    // would fit whole and miss the case. The assertion below makes sure of it.
    Bytes noise(IMAGESIZE + 100000);
    std::uint32_t seed = 1;
    for (std::uint8_t& b : noise) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    song.Sample(3).Data.assign(noise.begin(), noise.begin() + 65534);
    Bytes module = WriteMod(song);
    module.insert(module.end(), noise.begin(), noise.end());
    const Bytes gz = GzipBytes(module);
    ASSERT_GT(gz.size(), static_cast<std::size_t>(IMAGESIZE)) << "noise does not shrink";
    std::vector<std::uint8_t> image(IMAGESIZE, 0);
    // Copies the first IMAGESIZE bytes, as if reading had stopped there. The stream has no end,
    // but since the input fills the image it is reported as Cut and plays, unlike the halved gzip
    // file above, which counts as damaged.
    std::copy_n(gz.begin(), IMAGESIZE, image.begin());
    const PreparedModule m = PrepareModule(image.data(), IMAGESIZE);
    EXPECT_TRUE(m.Format.Playable);
    EXPECT_TRUE(m.Cut);
    // The module proper is 1084 + 1024 + 200 + 100 + 65534 = 67942 bytes, so the comparison covers
    // it and 32058 bytes of the noise after it.
    EXPECT_TRUE(std::equal(module.begin(), module.begin() + 100000, image.begin()));
}

// --- Multichannel music -------------------------------------------------------

namespace {

// Power spectrum of n (a power of two) samples, by a plain radix-2 FFT.
std::vector<double> Power(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<std::complex<double>> a(x.begin(), x.end());
    // Puts the input in bit-reversed order, which the in-place passes below need. j counts up with
    // its bits mirrored: for n = 8 it takes 4, 2, 6 as i takes 1, 2, 3. Swapping when i < j moves
    // each pair once; a second swap would undo it.
    for (std::size_t i = 1, j = 0; i < n; i++) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Joins neighbouring transforms of half the length into one of length len, until one covers
    // the input. The factor u starts again at 1 for each block, so its rounding errors do not
    // build up from block to block.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> u = 1.0;
            for (std::size_t k = 0; k < len / 2; k++) {
                const std::complex<double> t = a[i + k + len / 2] * u;
                a[i + k + len / 2] = a[i + k] - t;
                a[i + k] += t;
                u *= w;
            }
        }
    }
    // For real input the upper half mirrors the lower, so n / 2 values are enough. std::norm is
    // the squared magnitude, which makes them power and lets the caller add them up.
    std::vector<double> p(n / 2);
    for (std::size_t k = 0; k < n / 2; k++)
        p[k] = std::norm(a[k]);
    return p;
}

}  // namespace

// Generated 6-, 8- and 16-channel modules with tonal samples: little energy
// above 12 kHz, each channel's note starting on its row and on its side.
TEST(FormatMusic, MultichannelModulesAreMusicNotNoise)
{
    constexpr int ROWFRAMES = 6 * 960;  // speed 6 at tempo 125
    // A power of two, as Power() needs, and short enough that 500 + 4096 frames stay inside one
    // row of 5760.
    constexpr int FFTSIZE = 4096;
    constexpr double HIGHBAND = 12000.0;
    for (const auto& [tag, channels] : std::vector<std::pair<std::string, int>>{{"6CHN", 6}, {"8CHN", 8}, {"16CH", 16}}) {
        SCOPED_TRACE(tag);
        PlayerRig rig(SoloChannels(channels, tag));
        const int frames = ROWFRAMES * (SOLOFIRST + SOLOROWS * channels + 1);
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        rig.Render(out.data(), static_cast<unsigned long>(frames));
        for (int c = 0; c < channels; c++) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const int start = ROWFRAMES * (SOLOFIRST + SOLOROWS * c);
            // Silence up to the note's row, sound within the first frames of it.
            const auto energy = [&](int from, int count, int side) {
                double e = 0.0;
                for (int f = from; f < from + count; f++)
                    e += static_cast<double>(out[2 * f + side]) * out[2 * f + side];
                return e;
            };
            // The refills bring a change to the output within about 50 frames.
            constexpr int LATENCY = 60;
            // Listens to the row before the note, leaving out the first 60 frames in which the
            // previous note may still reach the output: 5700 frames in all. This needs a silent
            // last row in each solo and SOLOFIRST of at least 1, or the index would be negative
            // for channel 0.
            const int quiet = start - ROWFRAMES + LATENCY;
            EXPECT_LT(energy(quiet, start - quiet, 0) + energy(quiet, start - quiet, 1), 1e-9);
            EXPECT_GT(energy(start + LATENCY, 200, 0) + energy(start + LATENCY, 200, 1), 0.05);
            // Left for channels 0 and 3 of each four, right for 1 and 2: the
            // own side gets the main gain, the other the smaller cross gain.
            const bool left = c % 4 == 0 || c % 4 == 3;
            const double own = energy(start, 2 * ROWFRAMES, left ? 0 : 1);
            const double other = energy(start, 2 * ROWFRAMES, left ? 1 : 0);
            // The gains stand at 3:1 in energy, so 2.5 leaves some margin and still fails when a
            // channel is centred or on the wrong side.
            EXPECT_GT(own, 2.5 * other);
            // The spectrum of the held note.
            std::vector<double> mono(FFTSIZE);
            for (int i = 0; i < FFTSIZE; i++) {
                // A Hann window. The note does not fit a whole number of periods into the frames,
                // and without fading the ends the break would spread energy into the high band.
                const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / FFTSIZE);
                mono[i] = window * (out[2 * (start + 500 + i)] + out[2 * (start + 500 + i) + 1]);
            }
            const std::vector<double> p = Power(mono);
            double total = 0.0, high = 0.0;
            // Starts at 1 to leave out the constant part, which is no tone and would enlarge the
            // total. Bin k lies at k * OUTRATE / FFTSIZE hertz; at a rate of 48000 bin 1024 is
            // exactly 12000, so the high band begins with bin 1025.
            for (std::size_t k = 1; k < p.size(); k++) {
                total += p[k];
                if (static_cast<double>(k) * OUTRATE / FFTSIZE > HIGHBAND)
                    high += p[k];
            }
            // At most a thousandth of the energy, 30 dB down. Cells or sample data read from the
            // wrong place would sound like noise and spread far more of it up there.
            EXPECT_LT(high, 1e-3 * total);
        }
    }
}
