// mixed_modules DIR: writes modules of every layout whose cells use every
// command with random parameters, so that a comparison of two builds
// (scripts/compare-builds.sh) reaches effects that real modules seldom use.
// The same seed gives the same files on every machine.
#include <cstdio>
#include <random>
#include <string>

#include "tools/modwriter.h"

namespace {

// The layouts: channel count and tag; 15 sample slots where the tag is empty.
struct Layout {
    int Channels;
    const char* Tag;
};
constexpr Layout LAYOUTS[] = {{4, "M.K."}, {4, ""}, {6, "6CHN"}, {8, "FLT8"}, {3, "3CHN"}, {12, "12CH"}, {32, "32CH"}};
constexpr int SONGS = 3;  // modules per layout
constexpr int PERIODS[] = {856, 808, 762, 720, 679, 640, 604, 570, 538, 508, 480, 453,
                           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, 214, 113, 907, 1};

ModWriterSong Song(const Layout& layout, std::mt19937& random)
{
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    ModWriterSong song;
    song.Title = "mixed";
    song.Tag = layout.Tag;
    song.Channels = layout.Channels;
    song.SampleSlots = *layout.Tag ? 31 : 15;
    const int samples = song.SampleSlots == 15 ? 15 : 20;
    for (int i = 1; i <= samples; i++) {
        ModWriterSample& s = song.Sample(i);
        s.Data.resize(static_cast<std::size_t>(2 * (1 + below(3000))));
        for (auto& b : s.Data)
            b = static_cast<std::int8_t>(below(256) - 128);
        s.Finetune = below(16) - 8;
        // Soundtracker headers hold volumes up to 64 only; the others may hold any byte.
        s.Volume = below(5) == 0 && song.SampleSlots == 31 ? 64 + below(192) : below(65);
        const int words = static_cast<int>(s.Data.size() / 2);
        if (below(2)) {
            s.LoopStart = below(words);
            s.LoopLength = 1 + below(words - s.LoopStart + 2);
        }
    }
    const int patterns = 2 + below(4);
    song.SongLength = 3 + below(6);
    for (int i = 0; i < 128; i++)
        song.Orders[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(below(patterns));
    for (int p = 0; p < patterns; p++)
        for (int row = 0; row < 64; row++)
            for (int c = 0; c < layout.Channels; c++) {
                ModWriterCell& cell = song.Cell(p, row, c);
                if (below(3) == 0) {
                    cell.Period = PERIODS[below(sizeof PERIODS / sizeof PERIODS[0])];
                    cell.Sample = below(samples + 2);
                }
                if (below(2) == 0) {
                    cell.Effect = below(16);
                    cell.Param = below(256);
                    // Keep most songs going: few jumps, and speeds that let rows pass.
                    if ((cell.Effect == 0xB || cell.Effect == 0xD) && below(8) != 0)
                        cell.Effect = 0xA;
                    if (cell.Effect == 0xF && cell.Param == 0)
                        cell.Param = 1;
                }
            }
    return song;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mixed_modules DIR\n");
        return 1;
    }
    std::mt19937 random(24);
    int n = 0;
    for (const Layout& layout : LAYOUTS)
        for (int k = 0; k < SONGS; k++) {
            const std::vector<std::uint8_t> bytes = WriteMod(Song(layout, random));
            const std::string path = std::string(argv[1]) + "/mixed" + std::to_string(n++) + ".mod";
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
                std::perror(path.c_str());
                return 1;
            }
        }
    return 0;
}
