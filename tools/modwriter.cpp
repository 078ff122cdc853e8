#include "tools/modwriter.h"

#include <algorithm>

#include "player/image.h"

ModWriterCell& ModWriterSong::Cell(int pattern, int row, int channel)
{
    if (static_cast<int>(Patterns.size()) <= pattern)
        Patterns.resize(pattern + 1, ModWriterPattern{});
    return Patterns[pattern][4 * row + channel];
}

static void PutU16(std::vector<std::uint8_t>& out, std::size_t at, int v)
{
    out[at] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

static void PutText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& s, std::size_t room)
{
    std::copy_n(s.begin(), std::min(s.size(), room), out.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<std::uint8_t> WriteMod(const ModWriterSong& song)
{
    std::vector<std::uint8_t> out(PATTERNOFFSET, 0);
    PutText(out, 0, song.Title, TITLEBYTES);
    for (int i = 0; i < 31; i++) {
        const ModWriterSample& s = song.Samples[i];
        const std::size_t h = HEADEROFFSET + HEADERBYTES * static_cast<std::size_t>(i);
        const int words = s.LengthWords >= 0 ? s.LengthWords : static_cast<int>((s.Data.size() + 1) / 2);
        PutText(out, h, s.Name, 22);
        PutU16(out, h + 22, words);
        out[h + 24] = static_cast<std::uint8_t>(s.Finetune & 15);
        out[h + 25] = static_cast<std::uint8_t>(s.Volume);
        PutU16(out, h + 26, s.LoopStart);
        PutU16(out, h + 28, s.LoopLength);
    }
    out[SONGLENGTHOFFSET] = static_cast<std::uint8_t>(song.SongLength);
    out[SONGLENGTHOFFSET + 1] = 127;
    std::copy(song.Orders.begin(), song.Orders.end(), out.begin() + ORDERSOFFSET);
    PutText(out, TAGOFFSET, song.Tag, 4);

    // A player always reads the patterns the order list names, so those are
    // stored even when the song leaves them empty.
    std::vector<ModWriterPattern> patterns = song.Patterns;
    const int named = 1 + std::min<int>(127, *std::max_element(song.Orders.begin(), song.Orders.end()));
    if (static_cast<int>(patterns.size()) < named)
        patterns.resize(named, ModWriterPattern{});
    for (const ModWriterPattern& p : patterns) {
        for (const ModWriterCell& c : p) {
            out.push_back(static_cast<std::uint8_t>((c.Sample & 0xF0) | ((c.Period >> 8) & 0x0F)));
            out.push_back(static_cast<std::uint8_t>(c.Period & 0xFF));
            out.push_back(static_cast<std::uint8_t>(((c.Sample & 0x0F) << 4) | (c.Effect & 0x0F)));
            out.push_back(static_cast<std::uint8_t>(c.Param));
        }
    }
    for (const ModWriterSample& s : song.Samples) {
        for (std::int8_t b : s.Data)
            out.push_back(static_cast<std::uint8_t>(b));
        if (s.Data.size() % 2)
            out.push_back(0);
    }
    return out;
}
