// Starting a channel's voice on its sample: the range and loop handed to the
// voice, the start offset, tone portamento, the waveform positions, and
// samples that claim more bytes than the image holds.
#include <gtest/gtest.h>

#include <vector>

#include "tests/fuzz/fetch_range.h"
#include "tests/player_rig.h"

namespace {

using Event = ModPlayer::Pattern::Event;

constexpr int UNSET = 333;  // a period no note here gives

// Samples 1 to 9, one of each shape.
ModWriterSong Shapes()
{
    ModWriterSong song;
    song.Cell(0, 0, 0) = {};               // pattern 0 is stored, so the data lies where it is read
    song.Sample(1).Data = RampSample(64);  // no loop
    song.Sample(2).Data = RampSample(64);  // loop length 1: no loop either
    song.Sample(2).LoopStart = 5;
    song.Sample(2).LoopLength = 1;
    song.Sample(3).Data = RampSample(64);  // a loop of 2 words from word 4
    song.Sample(3).LoopStart = 4;
    song.Sample(3).LoopLength = 2;
    song.Sample(4).Data = RampSample(5000);
    song.Sample(5).LengthWords = 0;        // no bytes, no loop
    song.Sample(6).LengthWords = 0;        // no bytes of its own, but a loop
    song.Sample(6).LoopLength = 4;
    song.Sample(7).Data = RampSample(64);  // a loop running on into sample 8
    song.Sample(7).LoopStart = 30;
    song.Sample(7).LoopLength = 8;
    song.Sample(8).Data = RampSample(64);
    song.Sample(9).Data = RampSample(64);  // a loop of 8 words from word 0
    song.Sample(9).LoopLength = 8;
    return song;
}

// Image offset of what a voice plays, or -1 for an idle voice.
std::ptrdiff_t DataOffset(const PlayerRig& rig, const Paula::Voice& v)
{
    return v.SampleData ? reinterpret_cast<const std::uint8_t*>(v.SampleData) - rig.Image.data() : -1;
}

}  // namespace

TEST(TrigNote, RangeLoopAndStartOfEachSampleShape)
{
    struct Case {
        const char* What;
        int SampleNo, Note, Effect, Fx9;
        int SampleLen, QueueAt, QueueLen, SamplePos, Period;  // SampleLen -1: idle voice
    };
    const Case cases[] = {
        {"no loop: whole sample, once", 1, 13, 0, 0, 64, 0, 0, 0, 907},
        {"loop length 1 is no loop", 2, 13, 0, 0, 64, 0, 0, 0, 907},
        {"loop of 4 bytes ending at (4 + 2) x 2", 3, 13, 0, 0, 12, 8, 4, 0, 907},
        {"loop from byte 0: the whole sample first", 9, 13, 0, 0, 64, 0, 16, 0, 907},
        {"... and an offset within it", 9, 13, 9, 0x01, 64, 0, 16, 63, 907},
        {"sample offset 0x10: 4096 bytes in", 4, 25, 9, 0x10, 5000, 0, 0, 4096, 453},
        {"offset past the end: last byte", 4, 25, 9, 0x20, 5000, 0, 0, 4999, 453},
        {"offset past a loop end: last loop byte", 3, 25, 9, 0x01, 12, 8, 4, 11, 453},
        {"other effects start at byte 0", 4, 25, 0xC, 0x10, 5000, 0, 0, 0, 453},
        {"even effect 0", 4, 25, 0, 0x10, 5000, 0, 0, 0, 453},
        {"sample 0: idle", 0, 13, 0, 0, -1, 0, 0, 0, 907},
        {"no bytes and no loop: idle", 5, 13, 0, 0, -1, 0, 0, 0, 907},
        {"no bytes but a loop: straight into the loop", 6, 13, 0, 0, 0, 0, 8, 0, 907},
        {"loop into the next sample's bytes", 7, 13, 0, 0, 76, 60, 16, 0, 907},
        {"no note yet: the period stays", 1, 0, 0, 0, 64, 0, 0, 0, UNSET},
    };
    PlayerRig rig(Shapes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ModPlayer::Chan& chan = rig.Chan(0);
        Paula::Voice& voice = rig.Chip->Voices[0];
        chan.SampleNo = c.SampleNo;
        chan.Note = c.Note;
        chan.Period = UNSET;
        chan.FxParam[9] = c.Fx9;
        voice.SampleData = reinterpret_cast<const std::int8_t*>(rig.Image.data());  // left over from an earlier note

        rig.Trigger(0, Event{c.SampleNo, c.Note, c.Effect, 0});

        EXPECT_EQ(chan.Period, c.Period);
        if (c.SampleLen < 0) {
            EXPECT_EQ(voice.SampleData, nullptr);
            continue;
        }
        EXPECT_EQ(voice.SampleData, rig.SampleData(c.SampleNo));
        EXPECT_EQ(voice.SampleLen, c.SampleLen);
        EXPECT_EQ(voice.QueueLen, c.QueueLen);
        if (c.QueueLen != 0) {
            EXPECT_EQ(voice.QueueData, voice.SampleData + c.QueueAt);
        }
        EXPECT_EQ(voice.SamplePos, c.SamplePos);
    }
}

TEST(TrigNote, TonePortamentoLeavesPeriodVoiceAndPositionsAlone)
{
    PlayerRig rig(Shapes());
    for (int effect : {3, 5}) {
        SCOPED_TRACE(effect);
        ModPlayer::Chan& chan = rig.Chan(1);
        Paula::Voice& voice = rig.Chip->Voices[1];
        chan.SampleNo = 1;
        chan.Note = 13;
        rig.Trigger(1, Event{1, 13, 0, 0});
        voice.SamplePos = 17;
        chan.Period = UNSET;
        chan.VibPos = 21;
        chan.TremPos = 42;
        chan.SampleNo = 3;
        chan.Note = 25;
        chan.FxParam[9] = 0x10;

        rig.Trigger(1, Event{3, 25, effect, 0x10});

        EXPECT_EQ(chan.Period, UNSET);
        EXPECT_EQ(chan.VibPos, 21);
        EXPECT_EQ(chan.TremPos, 42);
        EXPECT_EQ(voice.SampleData, rig.SampleData(1));
        EXPECT_EQ(voice.SampleLen, 64);
        EXPECT_EQ(voice.QueueLen, 0);
        EXPECT_EQ(voice.SamplePos, 17);
    }
}

TEST(TrigNote, NoRetrigFlagsKeepTheWaveformPositions)
{
    struct Case {
        int VibNoRetrig, TremNoRetrig, VibPos, TremPos;
    };
    const Case cases[] = {{0, 0, 0, 0}, {4, 0, 21, 0}, {0, 4, 0, 42}, {4, 4, 21, 42}};
    PlayerRig rig(Shapes());
    for (const Case& c : cases) {
        for (int sampleNo : {1, 0}) {  // also on a note that stays silent
            SCOPED_TRACE(testing::Message() << c.VibNoRetrig << " " << c.TremNoRetrig << " sample " << sampleNo);
            ModPlayer::Chan& chan = rig.Chan(2);
            chan.SampleNo = sampleNo;
            chan.Note = 13;
            chan.VibNoRetrig = c.VibNoRetrig;
            chan.TremNoRetrig = c.TremNoRetrig;
            chan.VibPos = 21;
            chan.TremPos = 42;
            rig.Trigger(2, Event{sampleNo, 13, 0, 0});
            EXPECT_EQ(chan.VibPos, c.VibPos);
            EXPECT_EQ(chan.TremPos, c.TremPos);
        }
    }
}

// Mend for samples at the image's end: a module of 128 patterns and 31
// samples of 65535 words puts sample 31 at 4,064,256, 130,048 bytes before
// the end. However long the header says it or its loop is, the voice is
// given only those bytes, and plays on for as long as asked without reading
// past them.
TEST(TrigNote, SampleAndLoopAreCutAtTheImageEnd)
{
    constexpr int LEFT = IMAGESIZE - 4064256;  // bytes from sample 31 to the end
    struct Case {
        const char* What;
        int LoopStart, LoopLength;
        int SampleLen, QueueLen;
    };
    const Case cases[] = {
        {"no loop", 0, 0, LEFT, 0},
        {"loop end past the image, loop inside", 65000, 1000, LEFT, 2000},
        {"loop from the start, longer than what is left", 0, 0xFFFF, LEFT, LEFT},
        {"loop starting past the image", 0xFFFF, 0xFFFF, LEFT, LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ModWriterSong song;
        song.Orders[1] = 127;  // past the song length, yet 128 patterns
        for (int i = 1; i <= 31; i++)
            song.Sample(i).LengthWords = 0xFFFF;
        song.Sample(31).LoopStart = c.LoopStart;
        song.Sample(31).LoopLength = c.LoopLength;
        song.Cell(0, 0, 0) = {31, 113, 9, 0xFF};  // 65,280 bytes in
        PlayerRig rig(song);
        rig.Step();
        Paula::Voice& voice = rig.Chip->Voices[0];
        ASSERT_EQ(DataOffset(rig, voice), 4064256);
        EXPECT_EQ(voice.SampleLen, c.SampleLen);
        EXPECT_EQ(voice.QueueLen, c.QueueLen);
        EXPECT_EQ(voice.SamplePos, 0xFF * 256);

        // One byte per internal tick: far through the end and round the loop;
        // a sample without one rests on its end, silent.
        voice.Period = 1;
        voice.Volume = 64;
        float out[1] = {};
        for (int t = 0; t < 2 * LEFT; t++) {
            voice.Render(out, 1);
            const char* fault = FetchRangeFault(voice, rig.Image.data());
            ASSERT_EQ(fault, nullptr) << fault << ", tick " << t;
        }
        if (voice.QueueLen == 0) {
            EXPECT_EQ(voice.Level, 0.0f);
        }
        // And through the chip, where the sanitizer build checks every read.
        std::vector<float> frames(2 * 4000);
        rig.Chip->Render(frames.data(), 4000);
        EXPECT_EQ(FetchRangeFault(voice, rig.Image.data()), nullptr);
    }
}

// A sample without a loop plays its bytes once and then gives silence, not a
// held level: the voice's level after each tick of 960 frames, through a
// volume change and up to a new note. A looped sample sounds on throughout.
// 200 bytes at period 856 last 2.3 ticks.
TEST(TrigNote, ASampleWithoutALoopFallsSilentAtItsEnd)
{
    ModWriterSong song;
    song.Sample(1).Data = std::vector<std::int8_t>(200, 32);
    song.Sample(2).Data = std::vector<std::int8_t>(200, 32);
    song.Sample(2).LoopStart = 50;
    song.Sample(2).LoopLength = 50;
    song.Cell(0, 0, 0) = {1, 808, 0, 0};
    song.Cell(0, 0, 1) = {2, 808, 0, 0};
    song.Cell(0, 1, 0) = {0, 0, 0xC, 0x20};
    song.Cell(0, 2, 0) = {0, 808, 0, 0};
    PlayerRig rig(song);
    std::vector<float> frames(2 * 960);
    std::vector<float> once, looped;
    std::vector<int> volumes;
    for (int t = 0; t < 18; t++) {
        rig.Render(frames.data(), 960);
        once.push_back(rig.Chip->Voices[0].Level);
        looped.push_back(rig.Chip->Voices[1].Level);
        volumes.push_back(rig.Chip->Voices[0].Volume);
    }
    EXPECT_EQ(once, (std::vector<float>{0.25f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0, 0, 0, 0}));
    EXPECT_EQ(volumes, (std::vector<int>{64, 64, 64, 64, 64, 64, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}));
    EXPECT_EQ(looped, std::vector<float>(18, 0.25f));
}

// A cell that names a sample but starts no note on its first tick queues the
// sample's loop on the voice, to follow the block the voice is playing; the
// block itself plays on. Row 0 plays the first cell, row 1 the second; the
// voice after row 1's first tick.
TEST(TrigNote, ASampleNumberWithoutANoteQueuesItsLoop)
{
    struct Case {
        const char* What;
        ModWriterCell First, Second;
        int Block;       // the sample whose bytes the voice plays; 0: idle
        bool Restarted;  // the second row started it anew
        int Queued;      // the sample whose loop is queued; 0: none
        int QueueAt, QueueLen;
    };
    const Case cases[] = {
        {"looped to looped", {3, 808}, {9, 0}, 3, false, 9, 0, 16},
        {"one-shot to looped", {1, 808}, {3, 0}, 1, false, 3, 8, 4},
        {"looped to one-shot: silence after the loop", {3, 808}, {1, 0}, 3, false, 0, 0, 0},
        {"to a sample without bytes", {3, 808}, {5, 0}, 3, false, 0, 0, 0},
        {"the same sample", {3, 808}, {3, 0}, 3, false, 3, 8, 4},
        {"an idle voice stays idle", {}, {3, 0}, 0, false, 3, 8, 4},
        {"under a tone portamento", {1, 808}, {3, 404, 3, 0x08}, 1, false, 3, 8, 4},
        {"under a note delay", {1, 808}, {3, 404, 0xE, 0xD3}, 1, false, 3, 8, 4},
        {"a number past the last slot", {3, 808}, {40, 0}, 3, false, 3, 8, 4},
        {"a note starts the sample", {1, 808}, {3, 808}, 3, true, 3, 8, 4},
        {"a retrigger without a note", {1, 808}, {3, 0, 0xE, 0x93}, 3, true, 3, 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ModWriterSong song = Shapes();
        song.Cell(0, 0, 0) = c.First;
        song.Cell(0, 1, 0) = c.Second;
        PlayerRig rig(song);
        for (int t = 0; t < 6; t++)
            rig.Step();
        Paula::Voice& voice = rig.Chip->Voices[0];
        constexpr int MARK = 5;
        voice.SamplePos = MARK;
        rig.Step();
        EXPECT_EQ(voice.SampleData, c.Block ? rig.SampleData(c.Block) : nullptr);
        if (c.Block) {
            EXPECT_EQ(voice.SamplePos != MARK, c.Restarted);
        }
        EXPECT_EQ(voice.QueueLen, c.QueueLen);
        EXPECT_EQ(voice.QueueData, c.Queued ? rig.SampleData(c.Queued) + c.QueueAt : nullptr);
    }
}

// What sounds after a sample-only cell: the old sample to the end of its
// block, then the new one's loop. Samples of one level each, the voice's
// level after each tick of 960 frames; row 1 (tick 6) names sample 2.
TEST(TrigNote, TheNamedSampleSoundsWhenThePlayingBlockEnds)
{
    struct Case {
        const char* What;
        int FirstLoop;  // loop length in words of sample 1, from word 50; 0: none
        int FirstBytes;
        std::vector<float> Levels;
    };
    const float a = 0.25f, b = -0.5f;
    const Case cases[] = {
        // 300 bytes at period 856, 87.4 a tick, last 3.4 ticks: silent before row 1.
        {"after a one-shot ended", 0, 300, {a, a, a, 0, 0, 0, b, b, b, b, b, b}},
        // 1200 bytes last 13.7 ticks: the rest of them, then the loop.
        {"after a one-shot still sounding", 0, 1200, {a, a, a, a, a, a, a, a, a, a, a, a, a, b, b, b}},
        // 500 bytes, then a loop of 400 from byte 100, which starts at 5.7
        // ticks, before row 1, so it plays once more, to 10.3.
        {"after a loop", 200, 500, {a, a, a, a, a, a, a, a, a, a, b, b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ModWriterSong song;
        song.Sample(1).Data = std::vector<std::int8_t>(c.FirstBytes, 32);
        song.Sample(1).LoopStart = c.FirstLoop ? 50 : 0;
        song.Sample(1).LoopLength = c.FirstLoop;
        song.Sample(2).Data = std::vector<std::int8_t>(100, -64);
        song.Sample(2).LoopStart = 10;
        song.Sample(2).LoopLength = 20;
        song.Cell(0, 0, 0) = {1, 808, 0, 0};
        song.Cell(0, 1, 0) = {2, 0, 0, 0};
        PlayerRig rig(song);
        std::vector<float> frames(2 * 960);
        std::vector<float> levels;
        for (std::size_t t = 0; t < c.Levels.size(); t++) {
            rig.Render(frames.data(), 960);
            levels.push_back(rig.Chip->Voices[0].Level);
        }
        EXPECT_EQ(levels, c.Levels);
    }
}
