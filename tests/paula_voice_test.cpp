#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "paula/voice.h"

namespace {

// Every field, so that "nothing changed" is one comparison.
auto Fields(const PaulaVoice& v)
{
    return std::make_tuple(v.SamplePos, v.VolPhase, v.PeriodLeft, v.Level, v.SampleData, v.SampleLen,
                           v.QueueData, v.QueueLen, v.Period, v.Volume);
}

// The fields a trigger must leave alone.
auto HeldFields(const PaulaVoice& v)
{
    return std::make_tuple(v.PeriodLeft, v.VolPhase, v.Level, v.Period, v.Volume);
}

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A value that no voice output can produce, so untouched entries stand out;
// adding any byte level to it is still exact.
constexpr float UNTOUCHED = 8.0f;

const std::int8_t FOURBYTES[] = {64, -64, 0, 127};

PaulaVoice FourBytesAtPeriodTwo(int volume)
{
    PaulaVoice v;
    v.Trigger(FOURBYTES, 4, 4, 0);
    v.Period = 2;
    v.Volume = volume;
    return v;
}

TEST(PaulaVoice, FourBytesAtPeriodTwoHoldEachByteTwoTicksAndLoop)
{
    const float expected[10] = {0.5f, 0.5f, -0.5f, -0.5f, 0.0f, 0.0f, 0.9921875f, 0.9921875f, 0.5f, 0.5f};
    PaulaVoice v = FourBytesAtPeriodTwo(64);
    float out[10] = {};
    v.Render(out, 10);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(out[i], expected[i]) << "tick " << i;
    // Five fetches: bytes 0, 1, 2, 3, then back to 0 after the step back by 4.
    EXPECT_EQ(v.SamplePos, 1);
    EXPECT_EQ(v.PeriodLeft, 0u);
    EXPECT_EQ(v.VolPhase, 10);
    EXPECT_EQ(v.Level, 0.5f);
}

TEST(PaulaVoice, VolumeSoundsTheFirstVolumeTicksOfEveryCycleAndNeverStopsTheCounters)
{
    constexpr int TICKS = 200;  // three cycles and a part, over two calls
    PaulaVoice full = FourBytesAtPeriodTwo(64);
    std::vector<float> sink(TICKS, 0.0f);
    full.Render(sink.data(), TICKS);

    for (int volume : {0, 1, 32, 63, 64}) {
        SCOPED_TRACE(volume);
        PaulaVoice v = FourBytesAtPeriodTwo(volume);
        std::vector<float> out(TICKS, UNTOUCHED);
        v.Render(out.data(), 70);
        v.Render(out.data() + 70, TICKS - 70);
        for (int i = 0; i < TICKS; i++) {
            const float level = FOURBYTES[(i / 2) % 4] / 128.0f;
            const float want = i % 64 < volume ? UNTOUCHED + level : UNTOUCHED;
            ASSERT_EQ(out[i], want) << "tick " << i;
        }
        EXPECT_EQ(std::make_tuple(v.SamplePos, v.PeriodLeft, v.VolPhase, v.Level),
                  std::make_tuple(full.SamplePos, full.PeriodLeft, full.VolPhase, full.Level));
    }
}

TEST(PaulaVoice, AnIdleVoiceTouchesNeitherItsOutputNorItsFields)
{
    PaulaVoice never;
    PaulaVoice stopped = FourBytesAtPeriodTwo(64);
    float warmup[37] = {};
    stopped.Render(warmup, 37);
    stopped.Trigger(nullptr, 4, 4, 0);

    for (PaulaVoice* v : {&never, &stopped}) {
        for (int count : {1, 64, 5000}) {
            SCOPED_TRACE(count);
            const auto before = Fields(*v);
            std::vector<float> out(count, UNTOUCHED);
            v->Render(out.data(), count);
            EXPECT_EQ(Fields(*v), before);
            EXPECT_EQ(out, std::vector<float>(count, UNTOUCHED));
        }
    }
}

TEST(PaulaVoice, CountZeroOrBelowChangesNothing)
{
    PaulaVoice v = FourBytesAtPeriodTwo(64);
    float warmup[5] = {};
    v.Render(warmup, 5);
    for (int count : {0, -1, -64}) {
        const auto before = Fields(v);
        float out[4] = {UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED};
        v.Render(out, count);
        EXPECT_EQ(Fields(v), before) << count;
        for (float f : out)
            EXPECT_EQ(f, UNTOUCHED) << count;
    }
}

TEST(PaulaVoice, TriggerClampsTheStartToTheLastByteAndKeepsTheCountersRunning)
{
    const std::int8_t data[4] = {16, 32, 48, 64};
    struct Row {
        int Length, Offset, StartPos;
    };
    const Row rows[] = {
        {4, 0, 0}, {4, 2, 2}, {4, 3, 3}, {4, 4, 3}, {4, 1000, 3}, {1, 0, 0}, {1, 7, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "length " << r.Length << " offset " << r.Offset);
        PaulaVoice v;
        v.PeriodLeft = 0;
        v.VolPhase = 37;
        v.Level = -0.25f;
        v.Period = 9;
        v.Volume = 50;
        const auto held = HeldFields(v);
        v.Trigger(data, r.Length, 1, r.Offset);
        EXPECT_EQ(v.SamplePos, r.StartPos);
        EXPECT_EQ(HeldFields(v), held);

        float out[1] = {};
        v.Render(out, 1);
        EXPECT_EQ(v.Level, data[r.StartPos] / 128.0f);
    }
}

TEST(PaulaVoice, ARetriggerLetsTheHeldByteFinishBeforeTheNewDataSounds)
{
    const std::int8_t oldData[1] = {32};
    const std::int8_t newData[1] = {-96};
    PaulaVoice v;
    v.Trigger(oldData, 1, 1, 0);
    v.Period = 100;
    v.Volume = 64;
    float before[30] = {};
    v.Render(before, 30);
    EXPECT_EQ(v.PeriodLeft, 70u);

    v.Trigger(newData, 1, 1, 0);
    float after[71] = {};  // ticks 30 .. 100
    v.Render(after, 71);
    for (int t = 30; t < 100; t++)
        ASSERT_EQ(after[t - 30], 0.25f) << "tick " << t;
    EXPECT_EQ(after[70], -0.75f);
}

// A fetch at period 0 counts a whole wrap of the chip's 16-bit period counter,
// and a period written during that hold applies from the next fetch.
TEST(PaulaVoice, PeriodZeroHoldsAByteFor65536TicksAndALaterPeriodAppliesAtTheNextFetch)
{
    const std::int8_t data[4] = {16, 32, 48, 64};
    PaulaVoice v;
    v.Trigger(data, 4, 4, 0);
    v.Period = 0;
    v.Volume = 64;
    std::vector<float> out(131076, 0.0f);
    v.Render(out.data(), 65537);
    EXPECT_EQ(v.PeriodLeft, 65535u);
    v.Period = 3;
    v.Render(out.data() + 65537, 131076 - 65537);

    struct Run {
        int First, Last;
        float Level;
    };
    const Run runs[] = {
        {0, 65535, 0.125f}, {65536, 131071, 0.25f}, {131072, 131074, 0.375f}, {131075, 131075, 0.5f},
    };
    for (const Run& r : runs)
        for (int t = r.First; t <= r.Last; t++)
            ASSERT_EQ(out[t], r.Level) << "tick " << t;
}

TEST(PaulaVoice, ATriggerWithoutBytesLeavesTheVoiceIdle)
{
    for (int length : {0, -1}) {
        SCOPED_TRACE(length);
        PaulaVoice v = FourBytesAtPeriodTwo(64);
        float warmup[5] = {};
        v.Render(warmup, 5);
        const auto held = HeldFields(v);

        v.Trigger(FOURBYTES, length, 1, 0);
        EXPECT_EQ(v.SampleData, nullptr);
        EXPECT_EQ(HeldFields(v), held);

        const auto before = Fields(v);
        std::vector<float> out(300, UNTOUCHED);
        v.Render(out.data(), 300);
        EXPECT_EQ(Fields(v), before);
        EXPECT_EQ(out, std::vector<float>(300, UNTOUCHED));

        // A later trigger with bytes resumes on the held countdown: the old
        // byte 2 (level 0) was fetched on tick 4 and still has one tick left.
        v.Trigger(FOURBYTES, 4, 4, 3);
        float resumed[2] = {};
        v.Render(resumed, 2);
        EXPECT_EQ(resumed[0], 0.0f);
        EXPECT_EQ(resumed[1], 0.9921875f);
    }
}

TEST(PaulaVoice, TheEndOfTheRangeStepsBackByTheLoopLength)
{
    struct Row {
        std::vector<std::int8_t> Bytes;
        int LoopLen;
        std::vector<int> Fetched;  // byte values of ten fetches at period 1
    };
    const Row rows[] = {
        {{8, 16, 24}, 1, {8, 16, 24, 24, 24, 24, 24, 24, 24, 24}},
        {{8, 16, 24}, 0, {8, 16, 24, 0, 0, 0, 0, 0, 0, 0}},  // no loop: silence after the last byte
        {{8, 16, 24, 32}, 2, {8, 16, 24, 32, 24, 32, 24, 32, 24, 32}},
        {{8, 16, 24, 32}, 4, {8, 16, 24, 32, 8, 16, 24, 32, 8, 16}},
        {{-8}, 1, {-8, -8, -8, -8, -8, -8, -8, -8, -8, -8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.Bytes.size() << " bytes, loop " << r.LoopLen);
        PaulaVoice v;
        v.Trigger(r.Bytes.data(), static_cast<int>(r.Bytes.size()), r.LoopLen, 0);
        v.Period = 1;
        v.Volume = 64;
        float out[10] = {};
        v.Render(out, 10);
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(out[i], r.Fetched[i] / 128.0f) << "tick " << i;
    }
}

// A sample without a loop sounds its bytes once; from the fetch after the
// last one the level is 0 whatever the volume, while the counters run on as
// they would on a looped sample, until a trigger brings new bytes.
TEST(PaulaVoice, ASampleWithoutALoopEndsInSilenceUntilTheNextTrigger)
{
    PaulaVoice once;
    once.Trigger(FOURBYTES, 4, 0, 1);
    PaulaVoice looped;
    looped.Trigger(FOURBYTES, 4, 4, 1);
    for (PaulaVoice* v : {&once, &looped}) {
        v->Period = 3;
        v->Volume = 64;
    }
    std::vector<float> out(40, UNTOUCHED), loopOut(40, UNTOUCHED);
    once.Render(out.data(), 20);
    looped.Render(loopOut.data(), 20);
    once.Volume = looped.Volume = 40;  // a volume change after the end
    once.Render(out.data() + 20, 20);
    looped.Render(loopOut.data() + 20, 20);
    for (int t = 0; t < 40; t++) {
        const int fetch = t / 3;  // bytes 1, 2, 3, then silence, or the loop
        const float gate = t % 64 < (t < 20 ? 64 : 40) ? 1.0f : 0.0f;
        const float level = fetch < 3 ? FOURBYTES[1 + fetch] / 128.0f : 0.0f;
        ASSERT_EQ(Bits(out[t]), Bits(gate != 0.0f ? UNTOUCHED + level : UNTOUCHED)) << "tick " << t;
        const float loopLevel = FOURBYTES[(1 + fetch) % 4] / 128.0f;
        ASSERT_EQ(loopOut[t], gate != 0.0f ? UNTOUCHED + loopLevel : UNTOUCHED) << "tick " << t;
    }
    EXPECT_EQ(Bits(once.Level), 0u);
    EXPECT_EQ(once.SamplePos, 4);
    EXPECT_EQ(std::make_tuple(once.PeriodLeft, once.VolPhase), std::make_tuple(looped.PeriodLeft, looped.VolPhase));

    // A new note sounds from the end of the running hold on.
    const std::uint32_t left = once.PeriodLeft;
    once.Trigger(FOURBYTES, 4, 0, 0);
    once.Volume = 64;
    std::vector<float> next(left + 1, UNTOUCHED);
    once.Render(next.data(), static_cast<int>(left) + 1);
    for (std::uint32_t t = 0; t < left; t++)
        ASSERT_EQ(next[t], UNTOUCHED) << "tick " << t;
    EXPECT_EQ(next[left], UNTOUCHED + 0.5f);
}

TEST(PaulaVoice, EveryByteBecomesItsValueOver128Exactly)
{
    std::int8_t all[256];
    for (int i = 0; i < 256; i++)
        all[i] = static_cast<std::int8_t>(i - 128);
    PaulaVoice v;
    v.Trigger(all, 256, 256, 0);
    v.Period = 1;
    v.Volume = 64;
    for (int i = 0; i < 256; i++) {
        float out[1] = {};
        v.Render(out, 1);
        // Bit patterns, so that a -0.0 for byte 0 would show.
        ASSERT_EQ(Bits(v.Level), Bits(static_cast<float>(all[i]) / 128.0f)) << "byte " << int(all[i]);
    }
}

}  // namespace

// The chip takes the queued block at the fetch after the playing block's last
// byte, from its first byte, and repeats it; with none queued the voice falls
// silent, and an idle voice ignores a queue. One byte per tick, at full
// volume: each tick's level as the byte it sounds.
TEST(PaulaVoice, AQueuedBlockFollowsThePlayingOneAtItsEnd)
{
    static const std::int8_t A[] = {16, 32, 48, 64};
    static const std::int8_t B[] = {-8, -16};
    struct Case {
        const char* What;
        const std::int8_t* Loop;  // the block triggered with A, then queued at tick At
        int LoopLen;
        int At;
        const std::int8_t* Queued;
        int QueuedLen;
        std::vector<int> Bytes;
    };
    const Case cases[] = {
        {"looped to another loop, at the loop's end", A, 4, 2, B, 2, {16, 32, 48, 64, -8, -16, -8, -16, -8, -16, -8, -16}},
        {"a one-shot still sounding", nullptr, 0, 2, B, 2, {16, 32, 48, 64, -8, -16, -8, -16, -8, -16, -8, -16}},
        {"a one-shot ended: at the next fetch", nullptr, 0, 6, B, 2, {16, 32, 48, 64, 0, 0, -8, -16, -8, -16, -8, -16}},
        {"a loop followed by none", A, 4, 2, nullptr, 0, {16, 32, 48, 64, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the same loop again", A + 2, 2, 2, A + 2, 2, {16, 32, 48, 64, 48, 64, 48, 64, 48, 64, 48, 64}},
        {"queued during the loop's own pass", A, 4, 6, B, 2, {16, 32, 48, 64, 16, 32, 48, 64, -8, -16, -8, -16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PaulaVoice v;
        v.Trigger(A, 4, c.Loop, c.LoopLen, 0);
        v.Period = 1;
        v.Volume = 64;
        std::vector<int> bytes;
        for (int t = 0; t < 12; t++) {
            if (t == c.At)
                v.Queue(c.Queued, c.QueuedLen);
            float out[1] = {};
            v.Render(out, 1);
            bytes.push_back(static_cast<int>(out[0] * 128.0f));
        }
        EXPECT_EQ(bytes, c.Bytes);
    }

    // No bytes of its own: the voice starts on the queued loop at once.
    PaulaVoice straight;
    straight.Trigger(A, 0, B, 2, 0);
    straight.Period = 1;
    straight.Volume = 64;
    float out[4] = {};
    straight.Render(out, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{-0.0625f, -0.125f, -0.0625f, -0.125f}));

    // An idle voice keeps every field but the queue, and sounds nothing.
    PaulaVoice idle;
    idle.Queue(B, 2);
    std::vector<float> untouched(100, UNTOUCHED);
    idle.Render(untouched.data(), 100);
    EXPECT_EQ(idle.SampleData, nullptr);
    EXPECT_EQ(untouched, std::vector<float>(100, UNTOUCHED));
}

// Skip leaves every field as Render over the same ticks does, whole periods
// taken at once included: within the block, across its end into a loop or
// into silence, with a period of 0, and from a byte still held.
TEST(PaulaVoice, SkipLeavesTheFieldsRenderLeaves)
{
    static std::int8_t bytes[300];
    for (int i = 0; i < 300; i++)
        bytes[i] = static_cast<std::int8_t>(i * 7 - 100);
    const struct {
        int Length, LoopLen, Offset, Period;
        std::uint32_t Held;  // ticks left of the byte held at the start
    } cases[] = {
        {300, 0, 0, 3, 0}, {300, 40, 10, 5, 2}, {300, 300, 299, 1, 0}, {20, 4, 0, 7, 6},
        {300, 0, 250, 2, 1}, {300, 16, 0, 0, 0}, {1, 1, 0, 1, 0}, {300, 0, 0, 124, 123},
    };
    for (const auto& c : cases) {
        for (std::uint32_t count : {1u, 2u, 3u, 7u, 64u, 599u, 1000u, 70000u, 140001u}) {
            SCOPED_TRACE(testing::Message() << c.Length << "/" << c.LoopLen << " from " << c.Offset << ", period "
                                            << c.Period << ", " << count << " ticks");
            PaulaVoice skipped;
            skipped.Trigger(bytes, c.Length, c.LoopLen, c.Offset);
            skipped.Period = c.Period;
            skipped.Volume = 40;
            skipped.PeriodLeft = c.Held;
            skipped.VolPhase = 5;
            PaulaVoice rendered = skipped;
            std::vector<float> out(count);
            rendered.Render(out.data(), static_cast<int>(count));
            skipped.Skip(count);
            EXPECT_EQ(Fields(skipped), Fields(rendered));
        }
    }
}
