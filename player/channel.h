// What one channel remembers between ticks and rows.
#pragma once

#include <cstdint>

struct ModChan {
    std::int32_t Note;          // note index 1 .. 60; 0 until the first note
    std::int32_t Period;        // working period in internal ticks, handed to the voice every tick
    std::int32_t SampleNo;      // last sample named by a cell, 0 .. 31
    std::int32_t Finetune;      // -8 .. 7, in eighths of a semitone
    std::int32_t Detune;        // -15 .. 0, in sixteenths of a semitone: His Master's Noise's tuning
    std::int32_t Volume;        // 0 .. 64 (a header volume is kept as stored, up to 255)
    std::int32_t FxParam[16];   // last nonzero parameter per effect 0 .. F
    std::int32_t ExtParam[16];  // last nonzero value per E sub-command 0 .. F; recorded, read by none
    std::int32_t LoopRow;       // row remembered by E60
    std::int32_t LoopCount;     // repetitions made by the running E6 loop
    std::int32_t RetrigCount;   // ticks since the last E9 retrigger
    std::int32_t VibWave;       // 0 sine, 1 ramp, 2 and 3 square
    std::int32_t VibNoRetrig;   // 0, or 4: a trigger keeps VibPos
    std::int32_t VibPos;        // 0 .. 63
    std::int32_t VibDepth;      // 1 .. 15; 0 until set
    std::int32_t VibSpeed;      // position step 0 .. 15
    std::int32_t TremWave;      // 0 sine, 1 ramp, 2 and 3 square
    std::int32_t TremNoRetrig;  // 0, or 4: a trigger keeps TremPos
    std::int32_t TremPos;       // 0 .. 63
    std::int32_t TremDepth;     // 1 .. 15; 0 until set
    std::int32_t TremSpeed;     // position step 0 .. 15
    std::int32_t AsStored;      // 0: a note plays one table column down (the model clock); 1: as stored

    ModChan();

    // The period of the note moved by noteOffset semitones and fineOffset
    // sixteenths of a semitone on top of Finetune; 0 without a note.
    int GetPeriod(int noteOffset, int fineOffset) const;
    // Period = GetPeriod(...), unless the channel has no note yet.
    void SetPeriod(int noteOffset, int fineOffset);
};
