#include "player/modplayer.h"

// Effects that slide to the note instead of starting it.
static bool IsTonePortamento(int effect) { return effect == 3 || effect == 5; }

void ModPlayer::TrigNote(int c, const Pattern::Event& cell)
{
    Chan& chan = Chans[c];

    // Sample offset (9) counts in pages of 256 bytes.
    const int offset = cell.Effect == 9 ? chan.FxParam[9] * 256 : 0;
    if (IsTonePortamento(cell.Effect))
        return;
    chan.SetPeriod(0, 0);

    const std::int8_t* data = SamplePtrs[chan.SampleNo];
    int length = 0;
    int loopLen = 0;
    if (data) {
        const Sample& h = Header(chan.SampleNo);
        if (h.LoopLength <= 1) {
            // Without a loop the bytes play once and the voice falls silent,
            // as the chip does on the replayer's zeroed repeat word.
            length = h.Length * BYTESPERWORD;
        } else {
            length = (h.LoopStart + h.LoopLength) * BYTESPERWORD;
            loopLen = h.LoopLength * BYTESPERWORD;
        }
        // Play only bytes that exist in the image; a loop may still run on
        // into the next sample's data.
        length = sMin(length, SampleBytes[chan.SampleNo]);
        loopLen = sMin(loopLen, length);
    }
    Blocks[c] = {true, data, length, loopLen, offset, Blocks[c].Period, Blocks[c].Volume};

    if (chan.VibNoRetrig == 0)
        chan.VibPos = 0;
    if (chan.TremNoRetrig == 0)
        chan.TremPos = 0;
}
