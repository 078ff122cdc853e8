#include <algorithm>
#include <cstring>

#include "player/modplayer.h"

void ModPlayer::Load(std::uint8_t* image)
{
    const ImageReader img{image};
    SampleHeaders = reinterpret_cast<Sample*>(img.At(HEADEROFFSET, (SAMPLESLOTS - 1) * HEADERBYTES));
    for (int i = 1; i < SampleSlots; i++)
        Header(i).Prepare();

    SongLength = img.U8(SONGLENGTHOFFSET);
    std::memcpy(Orders, img.At(ORDERSOFFSET, ORDERSLOTS), ORDERSLOTS);

    PatternCount = PatternsNamed(Orders);
    // Only the patterns the module names, of its channels, and one empty
    // pattern that all the others share: one block, allocated once. 128
    // patterns of 32 channels all lie inside the image.
    const std::size_t cells = static_cast<std::size_t>(ROWS) * ChannelCount;
    const std::int64_t stored = PatternBytes(ChannelCount);
    // Each named pattern's decoding writes every cell of it, so only the
    // empty one is cleared.
    Cells.reset(new Pattern::Event[(PatternCount + 1) * cells]);
    std::fill_n(&Cells[PatternCount * cells], cells, Pattern::Event{});
    for (int i = 0; i < ORDERSLOTS; i++)
        Patterns[i].Events = &Cells[static_cast<std::size_t>(sMin(i, PatternCount)) * cells];
    for (int i = 0; i < PatternCount; i++)
        Patterns[i].Load(img.At(PATTERNOFFSET + stored * i, stored), ChannelCount);

    // Sample data follows the patterns, one sample after the other. A sample
    // that would start at or past the end of the image has no data.
    std::int64_t p = PATTERNOFFSET + stored * PatternCount;
    SamplePtrs[0] = nullptr;
    SampleBytes[0] = 0;
    for (int i = 1; i < SampleSlots; i++) {
        const bool inside = p < IMAGESIZE;
        SamplePtrs[i] = inside ? reinterpret_cast<const std::int8_t*>(img.At(p, 1)) : nullptr;
        SampleBytes[i] = inside ? static_cast<std::int32_t>(IMAGESIZE - p) : 0;
        p += BYTESPERWORD * static_cast<std::int64_t>(Header(i).Length);
    }
}
