// One of Paula's four sample channels, stepped at the chip's internal rate.
#pragma once

#include <cstdint>

#include "paula/kernels.h"
#include "util/helpers.h"

// A voice holds each signed 8-bit sample byte for Period internal ticks and
// gates it with a 64-tick pulse-width duty cycle: in every cycle it sounds for
// the first Volume ticks and is silent for the rest.
struct PaulaVoice {
    // The chip's period counter is 16 bits wide: a period of 0 counts a full
    // wrap of the counter instead of stalling.
    static constexpr std::uint32_t FULLCOUNT = 65536;
    // Ticks in one cycle of the volume gate.
    static constexpr int VOLCYCLE = GATECYCLE;

    // The chip plays one block of bytes at a time. When the block's last byte
    // has been fetched, the next fetch starts the queued block at its first
    // byte (the chip reloads its location and length registers there), and
    // the queued block stays queued, so a loop repeats. With no block queued
    // the voice rests at SamplePos = SampleLen, silent, until one is.
    std::int32_t SamplePos = 0;            // index of the next byte to fetch, 0 .. SampleLen
    std::int32_t VolPhase = 0;             // position in the 64-tick volume cycle, 0 .. 63
    std::uint32_t PeriodLeft = 0;          // ticks before the next fetch; fetch happens at 0
    float Level = 0.0f;                    // last fetched byte / 128, -1 .. 127/128
    const std::int8_t* SampleData = nullptr; // first byte of the playing block, not owned; null = idle
    std::int32_t SampleLen = 0;            // bytes of the playing block, 0 .. ; 0 only before a queued loop
    const std::int8_t* QueueData = nullptr; // first byte of the queued block, not owned
    std::int32_t QueueLen = 0;             // bytes of the queued block; 0 = none, silence follows
    std::int32_t Period = 65535;           // internal ticks per byte, written by the player
    std::int32_t Volume = 0;               // duty cycle in 64ths, 0 .. 64, written by the player

    // Starts a block of length bytes at data, offset bytes in, and queues the
    // loop of loopLen bytes at loopData (0: none) to follow it. Touches
    // neither the counters, the level, Period nor Volume: a byte being held
    // keeps sounding until its countdown ends. Without bytes to play, in the
    // block or the loop, the voice is idle.
    void Trigger(const std::int8_t* data, int length, const std::int8_t* loopData, int loopLen, int offset)
    {
        const bool sounds = data && (length >= 1 || loopLen >= 1);
        SampleData = sounds ? data : nullptr;
        SampleLen = sounds ? length : 0;
        SamplePos = sMax(0, sMin(offset, SampleLen - 1));
        Queue(loopData, loopLen);
    }
    // The same with the loop made of the block's last loopLen bytes, as many
    // as it has.
    void Trigger(const std::int8_t* data, int length, int loopLen, int offset)
    {
        const int loop = sClamp(loopLen, 0, sMax(length, 0));
        Trigger(data, length, data && loop >= 1 ? data + (length - loop) : nullptr, loop, offset);
    }

    // The block that follows the playing one once it ends; 0 bytes: none.
    void Queue(const std::int8_t* loopData, int loopLen)
    {
        QueueData = loopLen >= 1 ? loopData : nullptr;
        QueueLen = QueueData ? loopLen : 0;
    }

    // Adds count internal ticks of output into out[0 .. count - 1], tick by
    // tick as the chip steps.
    void Render(float* out, int count)
    {
        if (!SampleData)
            return;
        for (int i = 0; i < count; i++) {
            if (PeriodLeft == 0)
                Fetch();
            if (VolPhase < Volume)
                out[i] += Level;
            VolPhase = (VolPhase + 1) & (VOLCYCLE - 1);
            PeriodLeft--;
        }
    }

    // For a renderer that fills whole holds at a time: fetches when due and
    // returns the ticks for which Level now holds, at least 1. The renderer
    // then moves PeriodLeft and VolPhase on itself, as Render would.
    std::uint32_t Hold()
    {
        if (PeriodLeft == 0)
            Fetch();
        return PeriodLeft;
    }

    // Moves on by count ticks hold by hold, as Render would, calling
    // each(t, level) for each hold from tick t on (the one under way
    // first), and leaves the counters but VolPhase where Render would. The
    // voice's state stays in registers meanwhile, whatever each writes.
    template <typename Each>
    void Walk(int count, Each each)
    {
        PaulaVoice voice = *this;
        for (int t = 0; t < count;) {
            const std::uint32_t left = voice.Hold();
            const int n = static_cast<int>(sMin<std::uint64_t>(left, static_cast<std::uint64_t>(count - t)));
            each(t, voice.Level);
            voice.PeriodLeft = left - static_cast<std::uint32_t>(n);
            t += n;
        }
        *this = voice;
    }

    // Moves the counters, the level and the fetch position on by count
    // ticks exactly as Render would, without producing any output.
    void Skip(std::uint32_t count)
    {
        if (!SampleData)
            return;
        VolPhase = static_cast<std::int32_t>((static_cast<std::uint32_t>(VolPhase) + count) & (VOLCYCLE - 1));
        while (count > 0) {
            const std::uint32_t hold = Hold();
            const std::uint32_t step = sMin(hold, count);
            PeriodLeft = hold - step;
            count -= step;
            // The fetches that follow within the block each hold the byte for
            // the period, so whole periods of them are taken at once; the
            // block's end, where a loop may start, comes byte by byte.
            if (PeriodLeft == 0 && SamplePos < SampleLen) {
                const std::uint32_t period = Period >= 1 ? static_cast<std::uint32_t>(Period) : FULLCOUNT;
                const std::uint32_t bytes = sMin(count / period, static_cast<std::uint32_t>(SampleLen - SamplePos));
                if (bytes > 0) {
                    SamplePos += static_cast<std::int32_t>(bytes);
                    Level = ByteLevel(SampleData[SamplePos - 1]);
                    count -= bytes * period;
                }
            }
        }
    }

    // Takes the next byte and holds it for Period ticks. Past the end of a
    // block with nothing queued the chip plays the zeroed word the replayer
    // repeats there: silence, while the counters run on.
    void Fetch()
    {
        if (SamplePos >= SampleLen && QueueLen >= 1) {
            SampleData = QueueData;
            SampleLen = QueueLen;
            SamplePos = 0;
        }
        if (SamplePos < SampleLen)
            Level = ByteLevel(SampleData[SamplePos++]);
        else
            Level = 0.0f;
        PeriodLeft = Period >= 1 ? static_cast<std::uint32_t>(Period) : FULLCOUNT;
    }

    // s / 128 exactly, without an int-to-float conversion: the biased byte
    // lands in the top of the mantissa of 2.0, giving 2 + u/128, and 3 is
    // taken off.
    static float ByteLevel(std::int8_t s)
    {
        const std::uint32_t u = static_cast<std::uint8_t>(s) ^ 0x80u;
        const std::uint32_t bits = (u << 15) | 0x40000000u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f - 3.0f;
    }
};
