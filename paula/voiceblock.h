// What a replayer writes for one voice during a tick, as the Amiga's
// replayers write the chip's audio registers: the chip takes it before any
// of the tick's sound, so that the replayer itself never touches the chip
// and runs on its own where only the song's timing matters.
#pragma once

#include <cstdint>

struct VoiceBlock {
    bool Start = false;                    // a sample starts on this tick: Data, Length, LoopLen and Offset hold it
    const std::int8_t* Data = nullptr;     // first sample byte, in the module image; null = no data
    std::int32_t Length = 0;               // end of the fetch range in bytes
    std::int32_t LoopLen = 0;              // bytes stepped back at the end; 0 = no loop
    std::int32_t Offset = 0;               // first byte fetched
    std::int32_t Period = 65535;           // internal ticks per byte for the tick
    std::int32_t Volume = 0;               // duty cycle in 64ths for the tick, 0 .. 64
};
