/*
 * Turns a song description into the bytes of a module file. WriteMod fills a zeroed header by
 * offset, then either hands it to WriteIce or appends patterns and sample data in file order. The
 * Put functions share one byte vector: PutText and PutU16 overwrite space that must already exist,
 * while the others append, so the header needs its final size first. AdpcmNibbles serves both the
 * writer and AdpcmRoundTrip.
 */
#include "tools/modwriter.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "player/image.h"

ModWriterCell& ModWriterSong::Cell(int pattern, int row, int channel)
{
    // Growing may move the patterns, so a reference from an earlier call doesn't outlive a call
    // that names a higher pattern.
    if (static_cast<int>(Patterns.size()) <= pattern)
        Patterns.resize(pattern + 1, ModWriterPattern{});
    return Patterns[pattern][MODWRITERCHANNELS * row + channel];
}

static void PutU16(std::vector<std::uint8_t>& out, std::size_t at, int v)
{
    // High byte first, as module files are big-endian: 428 is stored as 0x01 0xAC.
    out[at] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

static void PutText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& s, std::size_t room)
{
    // memcpy rather than copy_n: g++ 12 sees the inlined copy into a vector it
    // cannot size and warns of an overflow that cannot happen.
    const std::size_t n = std::min(s.size(), room);
    // Longer text is cut to the room; shorter text leaves the zeros already there as padding.
    if (n != 0 && at + n <= out.size())
        std::memcpy(out.data() + at, s.data(), n);
}

static void PutCell(std::vector<std::uint8_t>& out, const ModWriterCell& c)
{
    // The sample number is split around the period. Sample 17, period 428, effect 12, param 64
    // give 0x11 0xAC 0x1C 0x40.
    out.push_back(static_cast<std::uint8_t>((c.Sample & 0xF0) | ((c.Period >> 8) & 0x0F)));
    out.push_back(static_cast<std::uint8_t>(c.Period & 0xFF));
    out.push_back(static_cast<std::uint8_t>(((c.Sample & 0x0F) << 4) | (c.Effect & 0x0F)));
    out.push_back(static_cast<std::uint8_t>(c.Param));
}

// The rows of channels first .. last - 1 of a pattern.
static void PutRows(std::vector<std::uint8_t>& out, const ModWriterPattern& p, int first, int last)
{
    // The stride in memory is always 32 cells, but only the chosen channels reach the file: four
    // channels make 64 * 4 * 4 = 1024 bytes.
    for (int row = 0; row < 64; row++)
        for (int c = first; c < last; c++)
            PutCell(out, p[MODWRITERCHANNELS * row + c]);
}

namespace {

// The nibbles of a sample's data, greedily nearest, and the sums they give.
std::vector<std::uint8_t> AdpcmNibbles(const ModWriterSample& s, std::vector<std::int8_t>* decoded)
{
    std::vector<std::uint8_t> nibbles;
    std::uint8_t sum = 0;
    for (std::int8_t want : s.Data) {
        int best = 0, bestMiss = 1 << 30;
        for (int n = 0; n < 16; n++) {
            // The sum wraps at 8 bits before it is read as signed: 127 + 1 gives -128, which
            // counts as a large miss.
            const auto got = static_cast<std::int8_t>(static_cast<std::uint8_t>(sum + s.AdpcmTable[n]));
            const int miss = std::abs(got - want);
            // A tie keeps the lower nibble. With the default table, a sum of 0 and a wanted 3,
            // deltas 2 and 4 both miss by 1, and nibble 2 (delta 2) wins.
            if (miss < bestMiss) {
                best = n;
                bestMiss = miss;
            }
        }
        // The sum follows the decoded value, not the wanted one, so the next choice makes up for
        // this miss.
        sum = static_cast<std::uint8_t>(sum + s.AdpcmTable[best]);
        nibbles.push_back(static_cast<std::uint8_t>(best));
        if (decoded)
            decoded->push_back(static_cast<std::int8_t>(sum));
    }
    return nibbles;
}

void PutSampleData(std::vector<std::uint8_t>& out, const ModWriterSample& s)
{
    if (!s.Adpcm) {
        for (std::int8_t b : s.Data)
            out.push_back(static_cast<std::uint8_t>(b));
        // Lengths are counted in 16-bit words, so an odd byte count gets a zero byte.
        if (s.Data.size() % 2)
            out.push_back(0);
        return;
    }
    // Going through std::string leaves out the literal's terminating zero.
    for (char c : std::string("ADPCM"))
        out.push_back(static_cast<std::uint8_t>(c));
    for (std::int8_t d : s.AdpcmTable)
        out.push_back(static_cast<std::uint8_t>(d));
    std::vector<std::uint8_t> nibbles = AdpcmNibbles(s, nullptr);
    // An odd count gets a zero nibble, so i + 1 stays in range below. The first of a pair goes in
    // the low half: 3 then 10 give 0xA3.
    nibbles.resize((nibbles.size() + 1) / 2 * 2, 0);
    for (std::size_t i = 0; i < nibbles.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibbles[i] | nibbles[i + 1] << 4));
}

// Ice Tracker's layout: after the sample headers the song length, the count
// of tracks, four track numbers for each of 128 positions, the mark at 1464,
// the tracks of 64 cells each, then the samples. Each pattern's channels
// become tracks, identical ones stored once; position i plays pattern
// Orders[i].
std::vector<std::uint8_t> WriteIce(const ModWriterSong& song, std::vector<std::uint8_t> out)
{
    out.resize(1468, 0);
    // The header arrives with WriteMod's order list in it, and resize keeps old bytes, so the area
    // for the track numbers is cleared here.
    std::fill(out.begin() + 952, out.end(), 0);
    std::vector<std::vector<std::uint8_t>> tracks;
    std::vector<std::array<int, 4>> patternTracks;
    for (const ModWriterPattern& p : song.Patterns) {
        std::array<int, 4> ids{};
        for (int c = 0; c < 4; c++) {
            std::vector<std::uint8_t> track;
            PutRows(track, p, c, c + 1);
            const auto same = std::find(tracks.begin(), tracks.end(), track);
            // For a new track this is the index push_back is about to give it. It must be taken
            // first, since push_back invalidates the iterator.
            ids[c] = static_cast<int>(same - tracks.begin());
            if (same == tracks.end())
                tracks.push_back(track);
        }
        patternTracks.push_back(ids);
    }
    out[950] = static_cast<std::uint8_t>(song.SongLength);
    out[951] = static_cast<std::uint8_t>(tracks.size());
    // Orders name song.Patterns directly, with no padding here: at() throws if a played position
    // names a pattern the song lacks.
    for (int i = 0; i < song.SongLength && i < 128; i++)
        for (int c = 0; c < 4; c++)
            out[952 + 4 * i + c] = static_cast<std::uint8_t>(patternTracks.at(song.Orders[i])[c]);
    PutText(out, 1464, song.Tag, 4);
    for (const auto& t : tracks)
        out.insert(out.end(), t.begin(), t.end());
    for (const ModWriterSample& s : song.Samples)
        PutSampleData(out, s);
    return out;
}

}  // namespace

std::vector<std::int8_t> AdpcmRoundTrip(const ModWriterSample& sample)
{
    std::vector<std::int8_t> decoded;
    AdpcmNibbles(sample, &decoded);
    return decoded;
}

std::vector<std::uint8_t> WriteMod(const ModWriterSong& song)
{
    const bool old = song.SampleSlots == 15;
    const bool split = !old && song.Tag == "FLT8";
    const int slots = old ? 15 : 31;
    // The 15-sample layout ends its header where the 31-sample one has its
    // sixteenth sample header.
    const std::size_t songLengthAt = HEADEROFFSET + HEADERBYTES * static_cast<std::size_t>(slots);
    // The 130 bytes are the song length, the restart byte and 128 orders; with 15 slots, 470 + 130
    // = 600.
    std::vector<std::uint8_t> out(old ? songLengthAt + 130 : PATTERNOFFSET, 0);
    PutText(out, 0, song.Title, TITLEBYTES);
    for (int i = 0; i < slots; i++) {
        const ModWriterSample& s = song.Samples[i];
        const std::size_t h = HEADEROFFSET + HEADERBYTES * static_cast<std::size_t>(i);
        // An explicit length wins even if it disagrees with Data. Otherwise it rounds up, 5 bytes
        // to 3 words, and for ADPCM it counts the unpacked bytes.
        const int words = s.LengthWords >= 0 ? s.LengthWords : static_cast<int>((s.Data.size() + 1) / 2);
        PutText(out, h, s.Name, 22);
        PutU16(out, h + 22, words);
        // The mask keeps the two's complement nibble: -1 becomes 15, -8 becomes 8.
        out[h + 24] = static_cast<std::uint8_t>(s.Finetune & 15);
        out[h + 25] = static_cast<std::uint8_t>(s.Volume);
        PutU16(out, h + 26, old ? 2 * s.LoopStart : s.LoopStart);
        PutU16(out, h + 28, s.LoopLength);
    }
    out[songLengthAt] = static_cast<std::uint8_t>(song.SongLength);
    out[songLengthAt + 1] = static_cast<std::uint8_t>(song.Restart);
    // Each split pattern takes two four-channel places in the file, so pattern 3 starts at number
    // 6.
    for (int i = 0; i < 128; i++)
        out[songLengthAt + 2 + i] = static_cast<std::uint8_t>(split ? 2 * song.Orders[i] : song.Orders[i]);
    // The explicit length 4 keeps the zero byte in the comparison. This branch leaves before the
    // tag is written, because WriteIce puts it elsewhere.
    if (song.Tag == std::string("MTN\0", 4) || song.Tag == "IT10")
        return WriteIce(song, out);
    if (!old)
        PutText(out, TAGOFFSET, song.Tag, 4);
    if (!old && song.Tag.compare(0, 3, "FA0") == 0)
        out.resize(out.size() + 4, 0);

    // A player always reads the patterns the order list names, so those are
    // stored even when the song leaves them empty.
    std::vector<ModWriterPattern> patterns = song.Patterns;
    // All 128 orders count, not just those within the song length. A highest order of 5 asks for 6
    // patterns.
    const int named = 1 + std::min<int>(127, *std::max_element(song.Orders.begin(), song.Orders.end()));
    if (song.PadPatterns && static_cast<int>(patterns.size()) < named)
        patterns.resize(named, ModWriterPattern{});
    const int channels = old ? 4 : song.Channels;
    for (const ModWriterPattern& p : patterns) {
        // The first half holds all 64 rows of channels 0 to 3, and only then come channels 4 to 7.
        if (split) {
            PutRows(out, p, 0, 4);
            PutRows(out, p, 4, 8);
        } else {
            PutRows(out, p, 0, channels);
        }
    }
    for (int i = 0; i < slots; i++)
        PutSampleData(out, song.Samples[i]);
    return out;
}
