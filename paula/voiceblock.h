// What a replayer writes for one voice during a tick, as the Amiga's
// replayers write the chip's audio registers: the chip takes it before any
// of the tick's sound, so that the replayer itself never touches the chip
// and runs on its own where only the song's timing matters.
#pragma once

#include <cstdint>

struct VoiceBlock {
    // A block of bytes starts on this tick, Offset bytes in.
    bool Start = false;
    const std::int8_t* Data = nullptr;     // first byte, in the module image; null = no data
    std::int32_t Length = 0;               // bytes of the block
    std::int32_t Offset = 0;               // first byte fetched
    // The block that follows the playing one once it ends (a loop), set on
    // this tick by the start or after it; the last one written counts.
    bool Queue = false;
    const std::int8_t* LoopData = nullptr;
    std::int32_t LoopLen = 0;              // 0 = none: silence follows
    std::int32_t Period = 65535;           // internal ticks per byte for the tick
    std::int32_t Volume = 0;               // duty cycle in 64ths for the tick, 0 .. 64

    // What a replayer writes: a block started with its loop queued, or a loop queued alone.
    void StartBlock(const std::int8_t* data, int length, const std::int8_t* loopData, int loopLen, int offset)
    {
        Start = true;
        Data = data;
        Length = length;
        Offset = offset;
        QueueBlock(loopData, loopLen);
    }
    void QueueBlock(const std::int8_t* loopData, int loopLen)
    {
        Queue = true;
        LoopData = loopData;
        LoopLen = loopLen;
    }
};
