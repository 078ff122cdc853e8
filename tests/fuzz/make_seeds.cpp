// Writes the fuzzer's generated seed modules into a directory: every effect
// and sub-command at telling parameters, loops and sample offsets at and past
// the ends of their samples, odd lengths, jumps and loops in the order list,
// stray periods and sample numbers, and the odd files at the edges of the
// format. Each is small, so that mutations stay cheap.
#include <cstdio>
#include <fstream>
#include <functional>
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
Bytes Layout(const char* tag, int channels, int slots = 31)
{
    ModWriterSong song;
    AddSamples(song);
    song.Tag = tag;
    song.Channels = channels;
    song.SampleSlots = slots;
    const std::vector<int> params = {0x00, 0x01, 0x0F, 0x37, 0xF0, 0xFF};
    for (int e = 0; e < 16; e++) {
        for (int row = 0; row < 64; row += 2) {
            const int c = (row / 2 + e) % channels;
            song.Cell(e, row, c) = {1 + (row / 2) % 4, row % 8 ? 428 : 113, e, params[row / 2 % params.size()]};
            song.Cell(e, row + 1, c) = {0, 0, e, params[(row / 2 + 1) % params.size()]};
        }
        song.Cell(e, 63, 0) = {0, 0, 0xD, 0};
        song.Orders[e] = static_cast<std::uint8_t>(e);
    }
    song.SongLength = 16;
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

Bytes HeaderOnly() { return Bytes(PATTERNOFFSET, 0); }
Bytes OneByte() { return Bytes(1, 0xFF); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
        return 2;
    }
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
        {"powerpacker", [] { return CrunchPowerPacker(Layout("M.K.", 4)); }},
        {"fullimage", FullImage},
        {"endlesssongs", [] { return EndlessSongs(4); }},
        {"endlesssongs32", [] { return EndlessSongs(32); }},
        {"gzip15samples", [] { return GzipBytes(Layout("", 4, 15)); }},
        {"powerpackerflt8", [] { return CrunchPowerPacker(Layout("FLT8", 8)); }},
        {"headeronly", HeaderOnly},
        {"onebyte", OneByte},
    };
    for (const auto& seed : seeds) {
        const Bytes b = seed.second();
        const std::string path = std::string(argv[1]) + "/" + seed.first + ".mod";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        if (!out) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
