// Makes the fuzzers' seed corpora, one directory for each fuzzer. The
// modules: every effect and sub-command at telling parameters, loops and
// sample offsets at and past the ends of their samples, odd lengths, jumps
// and loops in the order list, stray periods and sample numbers, every
// layout, each packed, and the odd files at the edges of the format. The
// recognition's: those, and a file of each kind it refuses by its signature.
// The unpackers': modules and bombs packed, whole and cut short. Each is
// small, so that mutations stay cheap.
//
//   make_seeds DIRECTORY           writes DIRECTORY/FUZZER/NAME for each seed
//   make_seeds --check DIRECTORY   fails unless DIRECTORY holds exactly those files
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "player/image.h"
#include "player/pattern.h"
#include "tools/modwriter.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A sample with a varied waveform, so that fetches show in the output.
std::vector<std::int8_t> Wave(int n)
{
    std::vector<std::int8_t> d(n);
    for (int i = 0; i < n; i++)
        d[i] = static_cast<std::int8_t>((i * 37) % 256 - 128);
    return d;
}

// Samples 1 to 4: looped, plain, one byte, and a loop running past the data.
void AddSamples(ModWriterSong& song)
{
    song.Sample(1).Data = Wave(512);
    song.Sample(1).LoopStart = 64;
    song.Sample(1).LoopLength = 128;
    song.Sample(2).Data = Wave(300);
    song.Sample(2).Finetune = -3;
    song.Sample(3).Data = Wave(1);
    song.Sample(3).Volume = 200;
    song.Sample(4).Data = Wave(64);
    song.Sample(4).LoopStart = 16;
    song.Sample(4).LoopLength = 4000;
    song.Sample(4).Finetune = 7;
}

// A pattern with one effect at several parameters: notes on row 0, the effect
// alone on the following rows, so that both the trigger and the running
// effect meet each parameter.
void EffectPattern(ModWriterSong& song, int pattern, int effect, const std::vector<int>& params)
{
    const int periods[CHANNELS] = {428, 856, 113, 0};
    int row = 0;
    for (std::size_t i = 0; i < params.size() && row + 1 < 64; i += CHANNELS, row += 2) {
        for (int c = 0; c < CHANNELS; c++) {
            const int param = params[(i + c) % params.size()];
            song.Cell(pattern, row, c) = {c + 1, periods[c], effect, param};
            song.Cell(pattern, row + 1, c) = {0, 0, effect, param};
        }
    }
    song.Cell(pattern, row, 0) = {0, 0, 0xD, 0};
}

Bytes Effects()
{
    ModWriterSong song;
    AddSamples(song);
    const std::vector<int> params = {0x00, 0x01, 0x0F, 0x10, 0x37, 0x88, 0xF0, 0xFF};
    for (int e = 0; e < 16; e++) {
        EffectPattern(song, e, e, params);
        song.Orders[e] = static_cast<std::uint8_t>(e);
    }
    song.SongLength = 16;
    return WriteMod(song);
}

Bytes Extended()
{
    ModWriterSong song;
    AddSamples(song);
    for (int sub = 0; sub < 16; sub++) {
        std::vector<int> params;
        for (int x : {0, 1, 2, 3, 4, 7, 8, 15})
            params.push_back(sub << 4 | x);
        EffectPattern(song, sub, 0xE, params);
        song.Orders[sub] = static_cast<std::uint8_t>(sub);
    }
    song.SongLength = 16;
    return WriteMod(song);
}

// Loops that end inside, at and past their data, and past the whole file.
Bytes Loops()
{
    ModWriterSong song;
    const int loops[][3] = {  // bytes, loop start, loop length (words)
        {256, 0, 0}, {256, 0, 1}, {256, 0, 2}, {256, 127, 1}, {256, 100, 28},
        {256, 120, 200}, {256, 500, 10}, {16, 0, 0xFFFF}, {16, 0xFFFF, 0xFFFF}, {0, 0, 8},
    };
    for (int i = 0; i < 10; i++) {
        ModWriterSample& s = song.Sample(i + 1);
        s.Data = Wave(loops[i][0]);
        s.LoopStart = loops[i][1];
        s.LoopLength = loops[i][2];
    }
    for (int row = 0; row < 40; row++)
        song.Cell(0, row, row % CHANNELS) = {row % 10 + 1, row % 3 ? 57 : 1712, 0, 0};
    return WriteMod(song);
}

// Sample offsets inside, at and beyond the end of short and long samples.
Bytes Offsets()
{
    ModWriterSong song;
    song.Sample(1).Data = Wave(3);
    song.Sample(2).Data = Wave(4096);
    song.Sample(3).Data = Wave(8192);
    song.Sample(3).LoopStart = 1024;
    song.Sample(3).LoopLength = 2048;
    const int params[] = {0x00, 0x01, 0x0F, 0x10, 0x11, 0x20, 0x80, 0xFF};
    for (int row = 0; row < 48; row++)
        song.Cell(0, row, row % CHANNELS) = {row % 3 + 1, 428, 9, params[row % 8]};
    return WriteMod(song);
}

// Odd byte counts, empty samples, and length fields far past the file's end.
Bytes OddLengths()
{
    ModWriterSong song;
    const int sizes[] = {1, 3, 255, 0, 2, 65};
    for (int i = 0; i < 6; i++)
        song.Sample(i + 1).Data = Wave(sizes[i]);
    song.Sample(7).Data = Wave(10);
    song.Sample(7).LengthWords = 0xFFFF;
    song.Sample(8).LengthWords = 0;
    song.Sample(8).LoopStart = 4;
    song.Sample(8).LoopLength = 4;
    song.Sample(31).Data = Wave(5);
    song.Sample(31).LengthWords = 0x8000;
    for (int row = 0; row < 32; row++)
        song.Cell(0, row, row % CHANNELS) = {row % 8 + 1 == 8 ? 31 : row % 8 + 1, 214, 0, 0};
    return WriteMod(song);
}

// Jumps, breaks, pattern loops and row delays, also several in one row.
Bytes Jumps()
{
    ModWriterSong song;
    AddSamples(song);
    song.Cell(0, 0, 0) = {1, 428, 0xE, 0x60};
    song.Cell(0, 1, 1) = {2, 428, 0xE, 0xE3};
    song.Cell(0, 2, 0) = {0, 0, 0xE, 0x62};
    song.Cell(0, 2, 1) = {0, 0, 0xE, 0x63};
    song.Cell(0, 3, 2) = {0, 0, 0xD, 0x1F};
    song.Cell(1, 25, 0) = {0, 0, 0xB, 0x03};
    song.Cell(1, 25, 1) = {0, 0, 0xD, 0x64};
    song.Cell(2, 0, 0) = {0, 0, 0xE, 0xEF};
    song.Cell(2, 0, 1) = {0, 0, 0xB, 0xFF};
    song.Cell(2, 0, 2) = {0, 0, 0xE, 0x61};
    song.Cell(3, 10, 3) = {3, 113, 0xD, 0x99};
    song.Cell(3, 11, 3) = {0, 0, 0xF, 0x01};
    song.Cell(3, 12, 3) = {0, 0, 0xF, 0xFF};
    const std::uint8_t orders[] = {0, 1, 3, 2, 1, 0, 200, 3};
    for (int i = 0; i < 8; i++)
        song.Orders[i] = orders[i];
    song.Orders[127] = 129;
    song.SongLength = 8;
    return WriteMod(song);
}

// Periods that match no note or the edges of the table, finetunes of every
// value, and sample numbers past the 31 slots.
Bytes Periods()
{
    ModWriterSong song;
    for (int i = 0; i < 16; i++) {
        song.Sample(i + 1).Data = Wave(128);
        song.Sample(i + 1).Finetune = i - 8;
        song.Sample(i + 1).Volume = i * 17;
    }
    const int periods[] = {1, 14, 28, 29, 56, 57, 58, 113, 120, 856, 907, 1712, 1713, 2000, 4095, 0};
    const int samples[] = {1, 5, 16, 31, 32, 33, 100, 255};
    for (int row = 0; row < 64; row++)
        song.Cell(0, row, row % CHANNELS) = {samples[row % 8], periods[row % 16], row % 2 ? 0 : 4, 0xF1};
    return WriteMod(song);
}

// A plain tune with another channel tag.
Bytes Tagged(const char* tag)
{
    ModWriterSong song;
    AddSamples(song);
    for (int row = 0; row < 64; row += 4)
        song.Cell(0, row, (row / 4) % CHANNELS) = {row % 4 + 1, 320, 0xA, 0x0F};
    song.Tag = tag;
    return WriteMod(song);
}

// Every header field at its largest: the sample data would run past the image.
Bytes FullImage()
{
    ModWriterSong song;
    for (ModWriterSample& s : song.Samples) {
        s.LengthWords = 0xFFFF;
        s.LoopStart = 0xFFF0;
        s.LoopLength = 0xFFFF;
        s.Volume = 255;
    }
    song.Cell(0, 0, 0) = {31, 428, 9, 0xFF};
    song.Cell(0, 0, 1) = {30, 428, 0, 0};
    for (int i = 0; i < 128; i++)
        song.Orders[i] = 127;
    song.SongLength = 255;
    return WriteMod(song);
}

// The effects on every channel of another layout: channel counts 1 to 32,
// FLT8's halves, 15 samples.
Bytes Layout(const std::string& tag, int channels, int slots = 31)
{
    ModWriterSong song;
    AddSamples(song);
    song.Tag = tag;
    song.Channels = channels;
    song.SampleSlots = slots;
    const std::vector<int> params = {0x00, 0x01, 0x0F, 0x37, 0xF0, 0xFF};
    // As many patterns as the fuzzers decode of a wide layout (the cells of
    // 32 four-channel patterns), the 16 effects spread over them.
    const int patterns = std::min(16, 32 * CHANNELS / channels);
    for (int p = 0; p < patterns; p++) {
        for (int row = 0; row < 64; row += 2) {
            const int c = (row / 2 + p) % channels;
            const int e = (p + patterns * (row / 2)) % 16;
            song.Cell(p, row, c) = {1 + (row / 2) % 4, row % 8 ? 428 : 113, e, params[row / 2 % params.size()]};
            song.Cell(p, row + 1, c) = {0, 0, e, params[(row / 2 + 1) % params.size()]};
        }
        song.Cell(p, 63, 0) = {0, 0, 0xD, 0};
        song.Orders[p] = static_cast<std::uint8_t>(p);
    }
    song.SongLength = patterns;
    return WriteMod(song);
}

// Every position a song of its own that never comes back within the cap:
// the fastest tempo, 31 ticks a row, every row delayed and the pattern
// looped, on all channels of a wide layout. The search for songs runs out of
// its tick budget on it.
Bytes EndlessSongs(int channels)
{
    ModWriterSong song;
    AddSamples(song);
    song.Tag = channels == 4 ? "M.K." : std::to_string(channels) + "CH";
    song.Channels = channels;
    song.SongLength = 128;
    song.Cell(0, 0, 0) = {1, 428, 0xF, 31};
    song.Cell(0, 0, 1) = {2, 214, 0xF, 255};
    song.Cell(0, 0, 3) = {4, 113, 0xE, 0x60};
    for (int row = 0; row < 64; row++)
        song.Cell(0, row, 2) = {row % 4 + 1, 320, 0xE, 0xEF};
    for (int c = 4; c < channels; c++)
        song.Cell(0, 0, c) = {c % 4 + 1, 428 + c, 4, 0x37};
    song.Cell(0, 63, 3) = {0, 0, 0xE, 0x6F};
    return WriteMod(song);
}

// Samples packed as ADPCM, one of them past the end of the file.
Bytes Adpcm()
{
    ModWriterSong song;
    AddSamples(song);
    song.Sample(1).Adpcm = true;
    song.Sample(2).Adpcm = true;
    song.Sample(4).Adpcm = true;
    for (int row = 0; row < 16; row++)
        song.Cell(0, row, row % CHANNELS) = {row % 4 + 1, 428, 9, row * 16};
    Bytes b = WriteMod(song);
    b.resize(b.size() - 20);
    return b;
}

Bytes HeaderOnly() { return Bytes(PATTERNOFFSET, 0); }
Bytes OneByte() { return Bytes(1, 0xFF); }

// A file of PATTERNOFFSET + 16 bytes, zero but for magic at offset: the
// size of a module's header, so that only the signature tells it apart.
Bytes Signed(std::size_t offset, const std::string& magic)
{
    Bytes b(PATTERNOFFSET + 16, 0);
    std::memcpy(b.data() + offset, magic.data(), magic.size());
    return b;
}

// The kinds of file the recognition refuses by their first bytes, each
// signature at its offset; the names are the seeds' file names.
const struct {
    const char* Name;
    std::size_t Offset;
    std::string Magic;
} REFUSED[] = {
    {"xm", 0, "Extended Module: "}, {"s3m", 44, "SCRM"},  {"it", 0, "IMPM"},       {"mmd0", 0, "MMD0"},
    {"mmd1", 0, "MMD1"},         {"mmd2", 0, "MMD2"},    {"mmd3", 0, "MMD3"},      {"mmdc", 0, "MMDC"},
    {"med", 0, "MED\x04"},       {"mtm", 0, "MTM"},      {"stm", 20, "!Scream!"}, {"bmod2stm", 20, "BMOD2STM"},
    {"okt", 0, "OKTASONG"},      {"amf", 0, "AMF"},      {"asylum", 0, "ASYLUM Music Format"},
    {"dbm", 0, "DBM0"},          {"digi", 0, "DIGI Booster module"}, {"far", 0, "FAR\xFE"},
    {"ult", 0, "MAS_UTrack_V00"}, {"ptm", 44, "PTMF"},   {"mt2", 0, "MT20"},       {"psm", 0, "PSM "},
    {"psmfe", 0, "PSM\xFE"},     {"mdl", 0, "DMDL"},     {"dmf", 0, "DDMF"},       {"imf", 60, "IM10"},
    {"gdm", 0, "GDM\xFE"},       {"ams", 0, "Extreme"},  {"amshdr", 0, "AMShdr\x1A"}, {"symphonie", 0, "SymM"},
    {"ahx", 0, "THX"},           {"hvl", 0, "HVL"},      {"midi", 0, "MThd"},      {"gzip", 0, "\x1F\x8B"},
    {"powerpacker", 0, "PP20"},  {"px20", 0, "PX20"},    {"xz", 0, std::string("\xFD" "7zXZ\0", 6)},
    {"bzip2", 0, "BZh"},         {"zip", 0, "PK\x03\x04"}, {"zipend", 0, "PK\x05\x06"}, {"lha", 2, "-lh"},
    {"lz", 2, "-lz"},            {"7z", 0, "7z\xBC\xAF\x27\x1C"}, {"rar", 0, "Rar!"}, {"zstd", 0, "\x28\xB5\x2F\xFD"},
    {"xpk", 0, "XPKF"},          {"flac", 0, "fLaC"},    {"ogg", 0, "OggS"},       {"id3", 0, "ID3"},
    {"669", 0, "if"},            {"669jn", 0, "JN"},     {"mp3frame", 0, "\xFF\xFB\x90"},
    {"packice", 0, "ICE!"},      {"crunchmania", 0, "CrM!"}, {"rnc", 0, "RNC\x01"},
};

// Containers told by a second signature, and the Scream Tracker 2 marker.
Bytes Riff(const char* kind)
{
    Bytes b = Signed(0, "RIFF");
    std::memcpy(b.data() + 8, kind, 4);
    return b;
}
Bytes Aiff()
{
    Bytes b = Signed(0, "FORM");
    std::memcpy(b.data() + 8, "AIFF", 4);
    return b;
}
Bytes Stm2()
{
    Bytes b = Signed(0, "");
    b[28] = 0x1A;
    b[29] = 2;
    return b;
}
Bytes Text()
{
    const std::string line = "This is a plain text file, which no module is.\n";
    Bytes b;
    while (b.size() < PATTERNOFFSET + 16)
        b.insert(b.end(), line.begin(), line.end());
    return b;
}

// Data a packer would be given that unpacks past the unpackers' limits.
Bytes Bomb() { return Bytes(300 * 1024, 0); }
Bytes Cut(Bytes b) { b.resize(b.size() / 2); return b; }

using Seeds = std::vector<std::pair<std::string, Bytes>>;

Seeds ModuleSeeds()
{
    const std::pair<const char*, std::function<Bytes()>> seeds[] = {
        {"effects", Effects},
        {"extended", Extended},
        {"loops", Loops},
        {"offsets", Offsets},
        {"oddlengths", OddLengths},
        {"jumps", Jumps},
        {"periods", Periods},
        {"tag6chn", [] { return Tagged("6CHN"); }},
        {"tag8chn", [] { return Tagged("8CHN"); }},
        {"tagunknown", [] { return Tagged("WOW!"); }},
        {"layout1chn", [] { return Layout("1CHN", 1); }},
        {"layouttdz3", [] { return Layout("TDZ3", 3); }},
        {"layout6chn", [] { return Layout("6CHN", 6); }},
        {"layout8chn", [] { return Layout("8CHN", 8); }},
        {"layoutocta", [] { return Layout("OCTA", 8); }},
        {"layoutflt8", [] { return Layout("FLT8", 8); }},
        {"layout16ch", [] { return Layout("16CH", 16); }},
        {"layout32cn", [] { return Layout("32CN", 32); }},
        {"layout15samples", [] { return Layout("", 4, 15); }},
        {"gzip", [] { return GzipBytes(Layout("8CHN", 8)); }},
        {"xz", [] { return XzBytes(Layout("M.K.", 4)); }},
        {"bzip2", [] { return Bzip2Bytes(Layout("6CHN", 6)); }},
        {"adpcm", Adpcm},
        {"layoutfa06", [] { return Layout("FA06", 6); }},
        {"layouticetracker", [] { return Layout(std::string("MTN\0", 4), 4); }},
        {"powerpacker", [] { return CrunchPowerPacker(Layout("M.K.", 4)); }},
        {"fullimage", FullImage},
        {"endlesssongs", [] { return EndlessSongs(4); }},
        {"endlesssongs32", [] { return EndlessSongs(32); }},
        {"gzip15samples", [] { return GzipBytes(Layout("", 4, 15)); }},
        {"powerpackerflt8", [] { return CrunchPowerPacker(Layout("FLT8", 8)); }},
        {"headeronly", HeaderOnly},
        {"onebyte", OneByte},
        {"layoutcd61", [] { return Layout("CD61", 6); }},
        {"layoutice", [] { return Layout("IT10", 4); }},
        {"layouthmn", [] { return Layout("M&K!", 4); }},
        {"layoutwow", [] {
             ModWriterSong song;
             AddSamples(song);
             song.Channels = 8;
             song.Restart = 0;
             song.Cell(0, 0, 7) = {1, 428, 0xC, 0x20};
             return WriteMod(song);
         }},
        {"adpcmsamples", [] {
             ModWriterSong song;
             AddSamples(song);
             song.Sample(2).Adpcm = true;
             song.Sample(4).Adpcm = true;
             song.Cell(0, 0, 0) = {2, 428, 0, 0};
             return WriteMod(song);
         }},
        // Timed by the vertical blank at the fuzzers' scale of the timing
        // scan (past the cap with its Fs as tempos, shorter as speeds), so
        // that row 0 plays at speed 32, above any a tempo-timed song has.
        {"vblankspeeds", [] {
             ModWriterSong song;
             AddSamples(song);
             song.Cell(0, 0, 0) = {1, 428, 0xF, 0x20};
             song.Cell(0, 1, 0) = {0, 0, 0xF, 0x0A};
             song.Cell(0, 1, 1) = {0, 0, 0xB, 0x00};
             return WriteMod(song);
         }},
        {"xzfa06", [] { return XzBytes(Layout("FA06", 6)); }},
        {"bzip215samples", [] { return Bzip2Bytes(Layout("", 4, 15)); }},
    };
    Seeds out;
    for (const auto& seed : seeds)
        out.emplace_back(std::string(seed.first) + ".mod", seed.second());
    return out;
}

Seeds RecogniseSeeds()
{
    Seeds out = ModuleSeeds();
    for (const auto& r : REFUSED)
        out.emplace_back(std::string("refused-") + r.Name, Signed(r.Offset, r.Magic));
    out.emplace_back("refused-wave", Riff("WAVE"));
    out.emplace_back("refused-dsm", Riff("DSMF"));
    out.emplace_back("refused-riff", Riff("AVI "));
    out.emplace_back("refused-aiff", Aiff());
    out.emplace_back("refused-stm2", Stm2());
    out.emplace_back("refused-text", Text());
    return out;
}

// The API fuzzer's: the module seeds, each followed by the six bytes the
// fuzzer reads its settings from (api_fuzzer.cpp). The modules end in
// bytes that no settings accept, so that without these the fuzzer would
// start from none that opens; from seed to seed they go through the
// accepted loops, separations, clocks, filters, LED settings, rates and
// gains, with the first song and automatic threads.
Seeds ApiSeeds()
{
    Seeds out = ModuleSeeds();
    for (std::size_t k = 0; k < out.size(); k++) {
        const int i = static_cast<int>(k);
        const std::uint8_t settings[] = {
            static_cast<std::uint8_t>(i % 4),                                   // loops, 0 endless
            0,                                                                  // the first song
            static_cast<std::uint8_t>(28 + i * 37 % 201),                       // separation -1 .. 1
            static_cast<std::uint8_t>(i % 3 + 4 * (i / 3 % 3) + 16 * (i / 9 % 4)),  // clock, filter, LED
            static_cast<std::uint8_t>(8 + (i + i / 3) % 6),                     // an accepted rate, automatic threads
            static_cast<std::uint8_t>(60 + i * 7 % 30),                         // -10 .. +19 dB
        };
        out[k].second.insert(out[k].second.end(), std::begin(settings), std::end(settings));
    }
    return out;
}

// One packer's seeds: small modules of two layouts, a module cut short, a
// bomb, and nothing at all, packed by pack.
Seeds PackedSeeds(const std::function<Bytes(const Bytes&)>& pack)
{
    return {
        {"module", pack(Layout("M.K.", 4))},
        {"module15samples", pack(Layout("", 4, 15))},
        {"cut", Cut(pack(Effects()))},
        {"bomb", pack(Bomb())},
        {"empty", pack(Bytes())},
    };
}

// The ADPCM decoder's: two bytes of the count asked for, then a table and
// nibbles; asked for fewer, as many and more bytes than the nibbles hold.
Seeds AdpcmSeeds()
{
    Seeds out;
    const std::size_t counts[] = {0, 1, 2, 64, 65, 300};
    for (std::size_t count : counts) {
        Bytes b = {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
        for (int i = 0; i < 16; i++)
            b.push_back(static_cast<std::uint8_t>(i < 8 ? 1 << i : 256 - (1 << (i - 8))));
        for (int i = 0; i < 32; i++)
            b.push_back(static_cast<std::uint8_t>(i * 37));
        out.emplace_back("count" + std::to_string(count), b);
    }
    return out;
}

std::map<std::string, Seeds> Corpora()
{
    const auto widths = [](std::array<std::uint8_t, 4> w) {
        return [w](const Bytes& b) { return CrunchPowerPacker(b, w); };
    };
    Seeds powerpacker = PackedSeeds(widths({9, 10, 12, 13}));
    for (auto& seed : PackedSeeds(widths({9, 9, 9, 9})))
        powerpacker.emplace_back(seed.first + "-fast", seed.second);
    return {
        {"module_fuzzer", ModuleSeeds()},
        {"api_fuzzer", ApiSeeds()},
        {"recognise_fuzzer", RecogniseSeeds()},
        {"gzip_fuzzer", PackedSeeds(GzipBytes)},
        {"xz_fuzzer", PackedSeeds(XzBytes)},
        {"bzip2_fuzzer", PackedSeeds(Bzip2Bytes)},
        {"adpcm_fuzzer", AdpcmSeeds()},
        {"powerpacker_fuzzer", powerpacker},
    };
}

bool Same(const std::string& path, const Bytes& b)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream got;
    got << in.rdbuf();
    return in && got.str() == std::string(b.begin(), b.end());
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: make_seeds [--check] DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[argc - 1];
    int wrong = 0;
    for (const auto& corpus : Corpora()) {
        const std::string into = dir + "/" + corpus.first;
        if (!check)
            mkdir(into.c_str(), 0755);
        std::set<std::string> extra;
        if (DIR* d = check ? opendir(into.c_str()) : nullptr) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    extra.insert(e->d_name);
            closedir(d);
        }
        for (const auto& seed : corpus.second) {
            const std::string path = into + "/" + seed.first;
            extra.erase(seed.first);
            if (check) {
                if (!Same(path, seed.second)) {
                    std::fprintf(stderr, "make_seeds: %s is not the seed it should be; run make_seeds %s\n",
                                 path.c_str(), dir.c_str());
                    wrong++;
                }
                continue;
            }
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.second.data()), static_cast<std::streamsize>(seed.second.size()));
            if (!out) {
                std::perror(path.c_str());
                return 1;
            }
        }
        for (const std::string& name : extra) {
            std::fprintf(stderr, "make_seeds: %s/%s is no seed; remove it\n", into.c_str(), name.c_str());
            wrong++;
        }
    }
    return wrong ? 1 : 0;
}
