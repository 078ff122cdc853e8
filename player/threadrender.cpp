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

// A player and a board of their own, copied from others. The module image
// and the sample data it points into are shared: nothing writes them once
// loaded.
struct Rig {
    Machine Board;
    ModPlayer Player;

    Rig(const Machine& board, const ModPlayer& player) : Board(board), Player(player) {}
    void CopyFrom(const Rig& from)
    {
        Board = from.Board;
        Player = from.Player;
    }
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

    Slot(const Machine& board, const ModPlayer& player, int segmentFrames)
        : Rig(board, player), Out(2 * static_cast<std::size_t>(segmentFrames))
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
    slot.Board.RenderResampled(slot.Player, slot.Out.data(), slot.Frames, [&slot](float*, int n) {
        const bool on = slot.Board.LedOn(slot.Player);
        if (!slot.Runs.empty() && slot.Runs.back().On == on)
            slot.Runs.back().Frames += n;
        else
            slot.Runs.push_back({n, on});
    });
}

// Runs a segment through the analogue stage of board, stretch by stretch.
void Analogue(Machine& board, Slot& slot)
{
    float* out = slot.Out.data();
    for (const LedRun& run : slot.Runs) {
        board.Analogue(out, run.Frames, run.On);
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

bool RenderOnOneThread(Machine& board, ModPlayer& player, std::int64_t frames, const RenderSink& sink,
                       int segmentFrames)
{
    std::vector<float> out(2 * static_cast<std::size_t>(segmentFrames));
    for (std::int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<std::int64_t>(segmentFrames, frames - done));
        board.Render(player, out.data(), n);
        if (!sink(out.data(), n))
            return false;
        done += n;
    }
    return true;
}

}  // namespace

struct ThreadRenderCache::Slots {
    std::vector<std::unique_ptr<Slot>> Kept;
};

ThreadRenderCache::ThreadRenderCache() = default;
ThreadRenderCache::~ThreadRenderCache() = default;

bool ThreadRender(Machine& board, ModPlayer& player, std::int64_t frames, int threads, const RenderSink& sink,
                  int segmentFrames, ThreadRenderCache* cache)
{
    segmentFrames = std::max(segmentFrames, 1);
    if (threads <= 1 || frames <= segmentFrames)
        return RenderOnOneThread(board, player, frames, sink, segmentFrames);

    const std::int64_t segments = (frames + segmentFrames - 1) / segmentFrames;
    const int workers = static_cast<int>(std::min<std::int64_t>(threads, segments));
    // Two slots per worker: one being rendered, one filled and waiting, so
    // that a worker never waits for the scout or the sink. Each gets the
    // scout's state before it is rendered, so kept ones serve as they are.
    std::vector<std::unique_ptr<Slot>> made;
    if (cache && !cache->Kept)
        cache->Kept = std::make_unique<ThreadRenderCache::Slots>();
    std::vector<std::unique_ptr<Slot>>& slots = cache ? cache->Kept->Kept : made;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(2 * workers, segments));
    if (!slots.empty() && slots[0]->Out.size() != 2 * static_cast<std::size_t>(segmentFrames))
        slots.clear();
    if (slots.size() < wanted)
        slots.resize(wanted);
    for (std::unique_ptr<Slot>& slot : slots) {
        if (!slot)
            slot = std::make_unique<Slot>(board, player, segmentFrames);
        slot->Done = false;
    }
    Rig scout(board, player);
    // Frames before each cut whose refills write the ring, so that it is exact at the cut.
    const int exact = std::min(board.Chip.LapFrames(), segmentFrames);
    // The analogue stage's state runs on over the output in order, from where the board's was.
    AnalogStage analog = board.Analog;

    bool complete = true;
    {
        Workers pool(slots, segments, workers);
        if (pool.Count() == 0)
            return RenderOnOneThread(board, player, frames, sink, segmentFrames);
        // The scout's work for segment k: its slot filled, then on to the next cut.
        const auto publish = [&](std::int64_t k) {
            Slot& slot = *slots[static_cast<std::size_t>(k % static_cast<std::int64_t>(slots.size()))];
            slot.CopyFrom(scout);
            slot.Frames = static_cast<int>(std::min<std::int64_t>(segmentFrames, frames - k * segmentFrames));
            pool.Publish();
            if (k + 1 < segments) {
                scout.Board.Pass(scout.Player, segmentFrames - exact, false);
                scout.Board.Pass(scout.Player, exact, true);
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
            slot.Board.Analog = analog;
            Analogue(slot.Board, slot);
            analog = slot.Board.Analog;
            const bool more = sink(slot.Out.data(), slot.Frames);
            if (!more || delivered + 1 == segments) {
                board = slot.Board;
                player = slot.Player;
            }
            if (!more) {
                complete = false;
                break;
            }
            pool.Release(delivered);
        }
    }
    return complete;
}

void ThreadRender(Machine& board, ModPlayer& player, float* out, std::int64_t frames, int threads, int segmentFrames,
                  ThreadRenderCache* cache)
{
    ThreadRender(
        board, player, frames, threads,
        [&out](float* rendered, int count) {
            std::memcpy(out, rendered, sizeof(float) * 2 * static_cast<std::size_t>(count));
            out += 2 * count;
            return true;
        },
        segmentFrames, cache);
}
