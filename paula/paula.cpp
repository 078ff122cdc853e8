#include "paula/paula.h"

Paula::Paula()
{
    MakeTaps(Taps);
    sZeroMem(Ring, sizeof Ring);
    ReadPos = 0;
    ReadFrac = 0.0f;
    // Entries below the first write position count as rendered silence.
    WritePos = HISTORY - 1;
    MasterVolume = 0.66f;
    Separation = 0.5f;
}

void Paula::CalcFrag(int pos, int count)
{
    if (count <= 0)
        return;
    sZeroMem(&Ring[0][pos], count * static_cast<int>(sizeof(float)));
    sZeroMem(&Ring[1][pos], count * static_cast<int>(sizeof(float)));
    // Voices 0 and 3 sound on the left side, 1 and 2 on the right.
    Voices[0].Render(&Ring[0][pos], count);
    Voices[1].Render(&Ring[1][pos], count);
    Voices[2].Render(&Ring[1][pos], count);
    Voices[3].Render(&Ring[0][pos], count);
}

void Paula::Calc()
{
    const int total = (ReadPos - HISTORY - WritePos) & RINGMASK;
    int first = sMin(total, RINGLEN - WritePos);
    CalcFrag(WritePos, first);
    if (first < total) {
        WritePos = 0;
        first = total - first;
        CalcFrag(0, first);
    }
    WritePos += first;
}

void Paula::Render(float* out, int frames)
{
    RenderPlain(out, frames);
}

void Paula::RenderPlain(float* out, int frames)
{
    if (frames <= 0)
        return;
    const float pan = 0.5f + Separation * 0.5f;
    const float g = sFSqrt(pan) * MasterVolume;
    const float k = sFSqrt(1.0f - pan) * MasterVolume;
    for (int f = 0; f < frames; f++) {
        int limit = ReadPos + HISTORY;
        if (WritePos < ReadPos)
            limit -= RINGLEN;
        if (limit > WritePos)
            Calc();

        const int s = (ReadPos - HISTORY) & RINGMASK;
        float a0 = 0.0f, a1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
        for (int j = FIRSTTAP; j <= LASTTAP; j++) {
            const int p = (s + j - 1) & RINGMASK;
            const int q = (s + j) & RINGMASK;
            a0 += Ring[0][p] * Taps[j];
            b0 += Ring[1][p] * Taps[j];
            a1 += Ring[0][q] * Taps[j];
            b1 += Ring[1][q] * Taps[j];
        }
        const float a = sLerp(a0, a1, ReadFrac);
        const float b = sLerp(b0, b1, ReadFrac);
        out[0] = g * a + k * b;
        out[1] = g * b + k * a;
        out += 2;

        ReadFrac += READSTEP;
        const int n = static_cast<int>(ReadFrac);
        ReadPos = (ReadPos + n) & RINGMASK;
        ReadFrac -= static_cast<float>(n);
    }
}
