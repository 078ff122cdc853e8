// make_multichannel: writes five 6- and 8-channel modules for the peer
// benchmark, which Debian's game data packages have none of: chords of
// looped synthesized waves over several octaves, from sparse (long low notes
// at full volume) to busy (a note with a volume or a slide on every cell).
//
//   make_multichannel DIR
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/modwriter.h"

namespace {

struct Layout {
    const char* Name;
    const char* Tag;
    int Channels;
    int Every;      // rows between notes on a channel
    int Effect;     // effect on every note: 0 none, 0xC a volume, 0x1 a slide, 0x4 vibrato
    int Param;
};

const Layout LAYOUTS[] = {
    {"six-sparse", "6CHN", 6, 16, 0x0, 0x00},
    {"six-busy", "6CHN", 6, 1, 0xC, 0x30},
    {"eight-sparse", "8CHN", 8, 8, 0x0, 0x00},
    {"eight-vibrato", "8CHN", 8, 2, 0x4, 0x46},
    {"eight-busy", "8CHN", 8, 1, 0x1, 0x02},
};

// One cycle of a wave, looped: saw, square, triangle and a soft pulse.
ModWriterSample Wave(int kind, int bytes)
{
    ModWriterSample s;
    for (int i = 0; i < bytes; i++) {
        const double x = static_cast<double>(i) / bytes;
        double v = kind == 0 ? 2 * x - 1 : kind == 1 ? (x < 0.5 ? 1 : -1) : kind == 2 ? 1 - 4 * std::fabs(x - 0.5) : std::sin(6.283185307 * x);
        s.Data.push_back(static_cast<std::int8_t>(std::lround(v * 100)));
    }
    s.LoopLength = bytes / 2;
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_multichannel DIR\n");
        return 1;
    }
    static const int PERIODS[] = {856, 678, 570, 428, 339, 285, 214, 170, 143, 113};
    for (const Layout& l : LAYOUTS) {
        ModWriterSong song;
        song.Title = l.Name;
        song.Tag = l.Tag;
        song.Channels = l.Channels;
        for (int k = 0; k < 4; k++)
            song.Sample(k + 1) = Wave(k, 32 << (k % 2));
        song.SongLength = 4;
        for (int p = 0; p < 4; p++) {
            song.Orders[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
            for (int r = 0; r < 64; r += l.Every)
                for (int c = 0; c < l.Channels; c++)
                    song.Cell(p, r, c) = {1 + (c + p) % 4, PERIODS[(r / l.Every + 3 * c + p) % 10], l.Effect,
                                          l.Effect == 0xC ? (r * 7 + c * 5) % 64 : l.Param};
        }
        const std::string path = std::string(argv[1]) + "/" + l.Name + ".mod";
        const std::vector<std::uint8_t> bytes = WriteMod(song);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "make_multichannel: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
