#include "player/threadrender.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "util/signals.h"

namespace {

// Makes player and chip a copy of from and its chip. The module image and
// the sample data it points into are shared: nothing writes them once loaded.
void CopyState(ModPlayer& player, Paula& chip, const ModPlayer& from)
{
    chip = *from.Chip;
    player = from;
    player.Chip = &chip;
}

// A player and a chip of their own, copied from another player.
struct Rig {
    Paula Chip;
    ModPlayer Player;

    explicit Rig(const ModPlayer& from) : Chip(*from.Chip), Player(from) { Player.Chip = &Chip; }
};

// One segment's state and output; a slot is used again once its segment has
// been handed to the sink.
// A stretch of a segment within one tick, and whether the LED filter sounded there.
struct LedRun {
    int Frames;  // 1 .. the tick's length
    bool On;
};

struct Slot : Rig {
    std::vector<float> Out;   // the rendered frames, two floats each, as they leave the resampler
    std::vector<LedRun> Runs; // the segment's stretches in order, for the analogue stage
    int Frames = 0;           // frames of the segment, 1 .. segmentFrames
    bool Done = false;        // rendered, not yet handed over

    Slot(const ModPlayer& from, int segmentFrames) : Rig(from), Out(2 * static_cast<std::size_t>(segmentFrames))
    {
        // A segment is cut into at most one stretch per tick, and one more.
        Runs.reserve(static_cast<std::size_t>(segmentFrames / MINTICKFRAMES + 2));
    }
};

// What a worker renders of a segment: the frames as they leave the resampler,
// and where the LED filter sounded. The analogue stage runs over the output
// in order, on the calling thread.
void RenderResampled(Slot& slot)
{
    slot.Runs.clear();
    slot.Player.RenderTicks(slot.Out.data(), slot.Frames, [&slot](float*, int n) {
        const bool on = slot.Player.LedOn();
        if (!slot.Runs.empty() && slot.Runs.back().On == on)
            slot.Runs.back().Frames += n;
        else
            slot.Runs.push_back({n, on});
    });
}

// Runs a segment through the analogue stage, stretch by stretch.
void Analogue(AnalogStage& analog, Slot& slot)
{
    if (!analog.Active())
        return;
    float* out = slot.Out.data();
    for (const LedRun& run : slot.Runs) {
        analog.Process(out, run.Frames, run.On);
        out += 2 * run.Frames;
    }
}

class Workers {
public:
    // Starts up to threads workers: as many as the system grants. The fatal
    // signals that come from outside are blocked in them, so that they reach
    // the host's own threads.
    Workers(std::vector<std::unique_ptr<Slot>>& slots, std::int64_t segments, int threads)
        : Slots(slots), Segments(segments)
    {
        const FatalSignalsBlocked blocked;
        try {
            for (int t = 0; t < threads; t++)
                Threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // A system that refuses a thread (near ulimit -u, a tight ulimit
            // -v) leaves the render to the threads it granted.
        }
    }
    // How many workers run; 0 when the system granted none.
    int Count() const { return static_cast<int>(Threads.size()); }
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
        }
        WorkReady.notify_all();
        for (std::thread& t : Threads)
            t.join();
    }

    // Lets the workers render segment Published, already copied into its slot.
    void Publish()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Published++;
        }
        WorkReady.notify_one();
    }
    // Waits until segment k is rendered.
    Slot& Await(std::int64_t k)
    {
        Slot& slot = *Slots[SlotOf(k)];
        std::unique_lock<std::mutex> lock(Mutex);
        SegmentDone.wait(lock, [&] { return slot.Done; });
        return slot;
    }
    // Frees segment k's slot for a later segment.
    void Release(std::int64_t k)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Slots[SlotOf(k)]->Done = false;
            Released = k + 1;
        }
        SlotFree.notify_one();
    }
    // Waits until segment k may be copied into its slot: true once the
    // segment that had it was released, false once the scout is to stop.
    bool AwaitSlot(std::int64_t k)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        SlotFree.wait(lock, [&] { return ScoutStop || k - Released < static_cast<std::int64_t>(Slots.size()); });
        return !ScoutStop;
    }
    void StopScout()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            ScoutStop = true;
        }
        SlotFree.notify_one();
    }

private:
    std::size_t SlotOf(std::int64_t k) const { return static_cast<std::size_t>(k % static_cast<std::int64_t>(Slots.size())); }

    void Work()
    {
        for (;;) {
            std::int64_t k;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                WorkReady.wait(lock, [&] { return Stop || Taken < Published; });
                if (Stop)
                    return;
                k = Taken++;
            }
            Slot& slot = *Slots[SlotOf(k)];
            RenderResampled(slot);
            {
                std::lock_guard<std::mutex> lock(Mutex);
                slot.Done = true;
            }
            SegmentDone.notify_one();
            if (k + 1 >= Segments)
                return;
        }
    }

    std::vector<std::unique_ptr<Slot>>& Slots;
    const std::int64_t Segments;
    std::mutex Mutex;
    std::condition_variable WorkReady;    // a segment was published, or Stop
    std::condition_variable SegmentDone;  // a slot's Done was set
    std::condition_variable SlotFree;     // a slot was released, or ScoutStop
    std::int64_t Published = 0;           // segments whose slots are filled
    std::int64_t Taken = 0;               // segments a worker has begun
    std::int64_t Released = 0;            // segments handed over whose slots are free again
    bool Stop = false;
    bool ScoutStop = false;
    std::vector<std::thread> Threads;
};

bool RenderOnOneThread(ModPlayer& player, std::int64_t frames, const RenderSink& sink, int segmentFrames)
{
    std::vector<float> out(2 * static_cast<std::size_t>(segmentFrames));
    for (std::int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<std::int64_t>(segmentFrames, frames - done));
        player.Render(out.data(), static_cast<unsigned long>(n));
        if (!sink(out.data(), n))
            return false;
        done += n;
    }
    return true;
}

}  // namespace

bool ThreadRender(ModPlayer& player, std::int64_t frames, int threads, const RenderSink& sink, int segmentFrames)
{
    segmentFrames = std::max(segmentFrames, 1);
    if (threads <= 1 || frames <= segmentFrames)
        return RenderOnOneThread(player, frames, sink, segmentFrames);

    const std::int64_t segments = (frames + segmentFrames - 1) / segmentFrames;
    const int workers = static_cast<int>(std::min<std::int64_t>(threads, segments));
    // Two slots per worker: one being rendered, one filled and waiting, so
    // that a worker never waits for the scout or the sink.
    std::vector<std::unique_ptr<Slot>> slots;
    for (std::int64_t s = 0; s < std::min<std::int64_t>(2 * workers, segments); s++)
        slots.push_back(std::make_unique<Slot>(player, segmentFrames));
    Rig scout(player);
    // Frames before each cut whose refills write the ring, so that it is exact at the cut.
    const int exact = std::min(player.Chip->LapFrames(), segmentFrames);
    // The analogue stage's state runs on over the output in order, from where the player's was.
    AnalogStage analog = player.Analog;

    bool complete = true;
    {
        Workers pool(slots, segments, workers);
        if (pool.Count() == 0)
            return RenderOnOneThread(player, frames, sink, segmentFrames);
        // The scout's work for segment k: its slot filled, then on to the next cut.
        const auto publish = [&](std::int64_t k) {
            Slot& slot = *slots[static_cast<std::size_t>(k % static_cast<std::int64_t>(slots.size()))];
            CopyState(slot.Player, slot.Chip, scout.Player);
            slot.Frames = static_cast<int>(std::min<std::int64_t>(segmentFrames, frames - k * segmentFrames));
            pool.Publish();
            if (k + 1 < segments) {
                scout.Player.Pass(segmentFrames - exact, false);
                scout.Player.Pass(exact, true);
            }
        };
        // The scout runs on a thread of its own, so that it moves on while
        // this thread hands segments to the sink: with many workers either
        // alone would hold them up. Where the system grants no thread for
        // it, it runs here between the hand-overs.
        std::thread scouting;
        try {
            const FatalSignalsBlocked blocked;
            scouting = std::thread([&] {
                for (std::int64_t k = 0; k < segments && pool.AwaitSlot(k); k++)
                    publish(k);
            });
        } catch (const std::system_error&) {
        }
        // Stopped and joined however this thread leaves, a throwing sink included.
        const struct Joiner {
            Workers& Pool;
            std::thread& Thread;
            ~Joiner()
            {
                Pool.StopScout();
                if (Thread.joinable())
                    Thread.join();
            }
        } joiner{pool, scouting};
        std::int64_t published = 0;
        for (std::int64_t delivered = 0; delivered < segments; delivered++) {
            while (!scouting.joinable() && published < segments &&
                   published - delivered < static_cast<std::int64_t>(slots.size()))
                publish(published++);
            Slot& slot = pool.Await(delivered);
            Analogue(analog, slot);
            if (!sink(slot.Out.data(), slot.Frames)) {
                complete = false;
                CopyState(player, *player.Chip, slot.Player);
                player.Analog = analog;
                break;
            }
            if (delivered + 1 == segments) {
                CopyState(player, *player.Chip, slot.Player);
                player.Analog = analog;
            }
            pool.Release(delivered);
        }
    }
    return complete;
}

void ThreadRender(ModPlayer& player, float* out, std::int64_t frames, int threads, int segmentFrames)
{
    ThreadRender(
        player, frames, threads,
        [&out](float* rendered, int count) {
            std::memcpy(out, rendered, sizeof(float) * 2 * static_cast<std::size_t>(count));
            out += 2 * count;
            return true;
        },
        segmentFrames);
}
