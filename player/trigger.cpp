#include "player/effects.h"
#include "player/modplayer.h"

// Effects that slide to the note instead of starting it.
static bool IsTonePortamento(int effect) { return effect == Fx::TonePortamento || effect == Fx::ToneVolumeSlide; }

ModPlayer::SampleBlocks ModPlayer::Blocks(int sampleNo) const
{
    SampleBlocks b{SamplePtrs[sampleNo], 0, 0, 0};
    if (!b.Data)
        return b;
    // Only bytes that exist in the image play; a loop may still run on into
    // the next sample's data.
    const Sample& h = SampleHeaders[sampleNo - 1];
    const int avail = SampleBytes[sampleNo];
    if (h.LoopLength <= 1) {
        // Without a loop the bytes play once and the voice falls silent, as
        // the chip does on the replayer's zeroed repeat word.
        b.Length = sMin(h.Length * BYTESPERWORD, avail);
        return b;
    }
    const int loopEnd = sMin((h.LoopStart + h.LoopLength) * BYTESPERWORD, avail);
    b.LoopLen = sMin(h.LoopLength * BYTESPERWORD, loopEnd);
    b.LoopOffset = loopEnd - b.LoopLen;
    // The replayer hands the chip the whole sample when the loop starts at
    // its first byte, and only the bytes up to the loop's end otherwise.
    b.Length = h.LoopStart == 0 ? sMin(h.Length * BYTESPERWORD, avail) : loopEnd;
    return b;
}

void ModPlayer::TrigNote(int c, const Pattern::Event& cell)
{
    // Tone portamento slides to the note it is given instead.
    if (IsTonePortamento(cell.Effect))
        return;
    Chan& chan = Chans[c];
    chan.SetPeriod(0, 0);

    // Sample offset (9) counts in pages of 256 bytes, within the first pass.
    const int offset = cell.Effect == Fx::SampleOffset ? chan.FxParam[Fx::SampleOffset] * 256 : 0;
    const SampleBlocks b = Blocks(chan.SampleNo);
    VoiceBlocks[c].StartBlock(b.Data, b.Length, b.Data ? b.Data + b.LoopOffset : nullptr, b.LoopLen, offset);

    if (chan.VibNoRetrig == 0)
        chan.VibPos = 0;
    if (chan.TremNoRetrig == 0)
        chan.TremPos = 0;
}

void ModPlayer::QueueSample(int c, int sampleNo)
{
    const SampleBlocks b = Blocks(sampleNo);
    VoiceBlocks[c].QueueBlock(b.Data ? b.Data + b.LoopOffset : nullptr, b.LoopLen);
}
