#include "player/threadrender.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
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

// A stretch of a segment within one tick, and whether the LED filter sounded there.
struct LedRun {
    int Frames;  // 1 .. the tick's length
    bool On;
};

// One segment's output on its way to the sink. A piece is used again once its
// segment has been handed over; the rig it was rendered from is free for any
// later segment as soon as it is rendered, so that a segment slow to render
// (a worker whose core is taken) holds up only the hand-over, not the
// segments behind it.
struct Piece {
    // Where the caller gives no array, the frames' own room: left unwritten
    // here, so that each worker's first writes take its pages instead of the
    // calling thread zeroing all of them before any starts.
    std::unique_ptr<float[]> Own;
    const int Room;            // frames of the longest segment
    float* Out = nullptr;      // the rendered frames, two floats each, as they leave the resampler
    std::vector<LedRun> Runs;  // the segment's stretches in order, for the analogue stage
    int Frames = 0;            // frames of the segment, 1 .. Room
    std::size_t From = 0;      // the rig it starts from
    bool Done = false;         // rendered, not yet handed over

    explicit Piece(int segmentFrames) : Room(segmentFrames)
    {
        // A segment is cut into at most one stretch per tick, and one more.
        Runs.reserve(static_cast<std::size_t>(segmentFrames / MINTICKFRAMES + 2));
    }
};

// What a worker renders of a segment: the frames as they leave the resampler,
// and where the LED filter sounded. The analogue stage runs over the output
// in order, on the calling thread.
void RenderResampled(Rig& rig, Piece& piece)
{
    piece.Runs.clear();
    rig.Board.RenderResampled(rig.Player, piece.Out, piece.Frames, [&rig, &piece](float*, int n) {
        const bool on = rig.Board.LedOn(rig.Player);
        if (!piece.Runs.empty() && piece.Runs.back().On == on)
            piece.Runs.back().Frames += n;
        else
            piece.Runs.push_back({n, on});
    });
}

// Runs a segment through the analogue stage, stretch by stretch.
void Analogue(AnalogStage& analog, const Piece& piece)
{
    if (!analog.Active())
        return;
    float* out = piece.Out;
    for (const LedRun& run : piece.Runs) {
        analog.Process(out, run.Frames, run.On);
        out += 2 * run.Frames;
    }
}

using Rigs = std::vector<std::unique_ptr<Rig>>;
using Pieces = std::vector<std::unique_ptr<Piece>>;

// Segment k renders into piece k % pieces from whichever rig was free.
class Workers {
public:
    Workers(Rigs& rigs, Pieces& pieces, std::int64_t segments) : TheRigs(rigs), ThePieces(pieces), Segments(segments)
    {
        for (std::size_t r = rigs.size(); r-- > 0;)
            FreeRigs.push_back(r);
    }
    // Ends the work: Work returns in every worker, and AwaitSlot in the scout.
    void StopAll()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
        }
        WorkReady.notify_all();
        SlotFree.notify_all();
    }

    Piece& PieceOf(std::int64_t k) { return *ThePieces[static_cast<std::size_t>(k % static_cast<std::int64_t>(ThePieces.size()))]; }
    Rig& RigOf(const Piece& piece) { return *TheRigs[piece.From]; }

    // Lets the workers render segment Published, already copied into its rig and piece.
    void Publish()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Published++;
        }
        WorkReady.notify_one();
    }
    // Waits until segment k is rendered.
    Piece& Await(std::int64_t k)
    {
        Piece& piece = PieceOf(k);
        std::unique_lock<std::mutex> lock(Mutex);
        SegmentDone.wait(lock, [&] { return piece.Done; });
        return piece;
    }
    // Frees segment k's piece for a later segment.
    void Release(std::int64_t k)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            PieceOf(k).Done = false;
            Released = k + 1;
        }
        SlotFree.notify_one();
    }
    // Waits until segment k may be copied into a rig and its piece: true
    // once a rig is free and the segment that had the piece was handed over,
    // with the rig given to the piece; false once the scout is to stop.
    bool AwaitSlot(std::int64_t k)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        SlotFree.wait(lock, [&] {
            return Stop || (k - Released < static_cast<std::int64_t>(ThePieces.size()) && !FreeRigs.empty());
        });
        if (Stop)
            return false;
        PieceOf(k).From = FreeRigs.back();
        FreeRigs.pop_back();
        return true;
    }

    // Renders segments as they are published, until the last or Stop.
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
            Piece& piece = PieceOf(k);
            Rig& rig = RigOf(piece);
            RenderResampled(rig, piece);
            {
                std::lock_guard<std::mutex> lock(Mutex);
                piece.Done = true;
                FreeRigs.push_back(piece.From);
            }
            SegmentDone.notify_one();
            SlotFree.notify_one();
            if (k + 1 >= Segments)
                return;
        }
    }

private:
    Rigs& TheRigs;
    Pieces& ThePieces;
    const std::int64_t Segments;
    std::mutex Mutex;
    std::condition_variable WorkReady;    // a segment was published, or Stop
    std::condition_variable SegmentDone;  // a piece's Done was set
    std::condition_variable SlotFree;     // a rig was rendered or a piece released, or Stop
    std::int64_t Published = 0;           // segments whose rigs and pieces are filled
    std::int64_t Taken = 0;               // segments a worker has begun
    std::int64_t Released = 0;            // segments handed over whose pieces are free again
    std::vector<std::size_t> FreeRigs;    // rigs no segment waits on; room for all from the start
    bool Stop = false;
};

// Threads that each run their part of a call's task and then wait for the
// next call, so that a long render asked for in many requests starts its
// threads once: started one after another, they held up the first segments
// of every request by about a tenth of a millisecond each.
class Crew {
public:
    Crew() : Pid(getpid()) {}
    ~Crew()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Quit = true;
        }
        Wake.notify_all();
        for (std::thread& t : Threads)
            t.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Whether its threads are this process's: a child that fork made has
    // none of them.
    bool Ours() const { return Pid == getpid(); }

    // Runs task(i) for i in [0, n) on threads of the crew, starting those it
    // lacks: as many as the system grants (near ulimit -u, under a tight
    // ulimit -v it may refuse some). The fatal signals that come from outside
    // are blocked in them, so that they reach the host's own threads.
    // Returns how many run the task; Wait waits for them to return.
    int Begin(int n, const std::function<void(int)>& task)
    {
        {
            const FatalSignalsBlocked blocked;
            try {
                while (static_cast<int>(Threads.size()) < n) {
                    const int i = static_cast<int>(Threads.size());
                    Threads.emplace_back([this, i] { Serve(i); });
                }
            } catch (const std::system_error&) {
            }
        }
        const int running = std::min(n, static_cast<int>(Threads.size()));
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Task = &task;
            Asked = running;
            Running = running;
            Round++;
        }
        Wake.notify_all();
        return running;
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        Done.wait(lock, [&] { return Running == 0; });
        Task = nullptr;
    }

private:
    void Serve(int i)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        for (std::uint64_t seen = 0;;) {
            Wake.wait(lock, [&] { return Quit || Round != seen; });
            if (Quit)
                return;
            seen = Round;
            if (i >= Asked)
                continue;
            const std::function<void(int)>& task = *Task;
            lock.unlock();
            task(i);
            lock.lock();
            if (--Running == 0)
                Done.notify_all();
        }
    }

    const pid_t Pid;
    std::vector<std::thread> Threads;
    std::mutex Mutex;
    std::condition_variable Wake;  // a round began, or Quit
    std::condition_variable Done;  // Running reached 0
    const std::function<void(int)>* Task = nullptr;
    std::uint64_t Round = 0;       // calls begun
    int Asked = 0;                 // threads of this round's task
    int Running = 0;               // of them, those not yet returned from it
    bool Quit = false;
};

// Where a render is cut: whole segments, then, over about the last round of
// every worker, pieces that shrink with what is left, down to a sixteenth
// of a segment. The workers reach the end at times that differ by up to a
// whole segment (they start one scout step apart, and segments take unequal
// times); the shrinking pieces let them finish close together instead of
// all waiting on the slowest whole segment.
class Cuts {
public:
    Cuts(std::int64_t frames, int segmentFrames, int workers)
        : Frames(frames), Whole(segmentFrames), Least(std::max(segmentFrames / 16, 1)), Workers(workers)
    {
        for (std::int64_t at = 0; at < frames; at += Length(at))
            Segments++;
    }
    std::int64_t Count() const { return Segments; }
    // Frames of the segment that starts at frame at.
    int Length(std::int64_t at) const
    {
        const std::int64_t left = Frames - at;
        if (left > std::int64_t{Workers} * Whole)
            return Whole;
        return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(left / (2 * Workers), Least), left));
    }

private:
    const std::int64_t Frames;
    const int Whole, Least, Workers;
    std::int64_t Segments = 0;
};

bool RenderOnOneThread(Machine& board, ModPlayer& player, std::int64_t frames, const RenderSink& sink,
                       int segmentFrames, float* out)
{
    if (out) {
        board.Render(player, out, frames);
        return true;
    }
    std::vector<float> own(2 * static_cast<std::size_t>(segmentFrames));
    for (std::int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<std::int64_t>(segmentFrames, frames - done));
        board.Render(player, own.data(), n);
        if (!sink(own.data(), n))
            return false;
        done += n;
    }
    return true;
}

// ThreadRender into the sink; the workers render straight into out where it
// is given (the sink then only sees the frames pass), into pieces of their own
// otherwise.
bool RenderCut(Machine& board, ModPlayer& player, std::int64_t frames, int threads, const RenderSink& sink,
               int segmentFrames, ThreadRenderCache* cache, float* out);

}  // namespace

struct ThreadRenderCache::Slots {
    Rigs KeptRigs;
    Pieces KeptPieces;
    std::unique_ptr<Crew> Threads;
};

ThreadRenderCache::ThreadRenderCache() = default;
ThreadRenderCache::~ThreadRenderCache() = default;

namespace {

bool RenderCut(Machine& board, ModPlayer& player, std::int64_t frames, int threads, const RenderSink& sink,
               int segmentFrames, ThreadRenderCache* cache, float* out)
{
    segmentFrames = std::max(segmentFrames, 1);
    if (threads <= 1 || frames <= segmentFrames)
        return RenderOnOneThread(board, player, frames, sink, segmentFrames, out);

    const int workers = static_cast<int>(std::min<std::int64_t>(threads, (frames + segmentFrames - 1) / segmentFrames));
    const Cuts cuts(frames, segmentFrames, workers);
    const std::int64_t segments = cuts.Count();
    // Two rigs per worker, one being rendered and one filled and waiting, so
    // that a worker never waits for the scout. Pieces enough that a segment
    // slow to render (a worker preempted for a time slice or two) leaves the
    // others room to go on: sixteen per worker where they render into the
    // caller's array and cost only their runs, four where each holds its
    // frames. Each rig gets the scout's state before it is rendered, so kept
    // ones serve as they are.
    ThreadRenderCache::Slots made;
    if (cache && !cache->Kept)
        cache->Kept = std::make_unique<ThreadRenderCache::Slots>();
    ThreadRenderCache::Slots& slots = cache ? *cache->Kept : made;
    Rigs& rigs = slots.KeptRigs;
    Pieces& pieces = slots.KeptPieces;
    const auto upTo = [segments](std::size_t n) { return static_cast<std::size_t>(std::min<std::int64_t>(n, segments)); };
    if (rigs.size() < upTo(2 * static_cast<std::size_t>(workers)))
        rigs.resize(upTo(2 * static_cast<std::size_t>(workers)));
    for (std::unique_ptr<Rig>& rig : rigs)
        if (!rig)
            rig = std::make_unique<Rig>(board, player);
    if (!pieces.empty() && pieces[0]->Room != segmentFrames)
        pieces.clear();
    const std::size_t piecesWanted = upTo((out ? 16 : 4) * static_cast<std::size_t>(workers));
    if (pieces.size() < piecesWanted)
        pieces.resize(piecesWanted);
    for (std::unique_ptr<Piece>& piece : pieces) {
        if (!piece)
            piece = std::make_unique<Piece>(segmentFrames);
        if (!out && !piece->Own)
            piece->Own.reset(new float[2 * static_cast<std::size_t>(segmentFrames)]);
        piece->Done = false;
    }
    // Threads kept with the cache from call to call; made afresh in a child
    // of fork, where the parent's are not (those are left as they are: they
    // cannot be joined there).
    Crew here;
    if (cache && (!slots.Threads || !slots.Threads->Ours())) {
        (void)slots.Threads.release();
        slots.Threads = std::make_unique<Crew>();
    }
    Crew& crew = cache ? *slots.Threads : here;
    Rig scout(board, player);
    // The analogue stage's state runs on over the output in order, from where the board's was.
    AnalogStage analog = board.Analog;

    bool complete = true;
    bool alone = false;
    std::int64_t handed = 0;  // frames handed to the sink
    {
        Workers pool(rigs, pieces, segments);
        // The scout's work for segment k, which starts at frame cut: its rig
        // and piece filled, then on to the next cut.
        std::int64_t cut = 0;
        const auto publish = [&](std::int64_t k) {
            Piece& piece = pool.PieceOf(k);
            Rig& rig = pool.RigOf(piece);
            rig.CopyFrom(scout);
            piece.Frames = cuts.Length(cut);
            piece.Out = out ? out + 2 * cut : piece.Own.get();
            cut += piece.Frames;
            pool.Publish();
            if (k + 1 < segments) {
                // The frames before the cut whose refills write the ring, so that it is exact there.
                const int exact = std::min(board.Chip.LapFrames(), piece.Frames);
                scout.Board.Pass(scout.Player, piece.Frames - exact, false);
                scout.Board.Pass(scout.Player, exact, true);
            }
        };
        // The scout runs on a thread of its own, so that it moves on while
        // this thread hands segments to the sink: with many workers either
        // alone would hold them up. Where the system grants no thread for
        // it, it runs here between the hand-overs.
        const std::function<void(int)> task = [&](int i) {
            if (i < workers)
                pool.Work();
            else
                for (std::int64_t k = 0; k < segments && pool.AwaitSlot(k); k++)
                    publish(k);
        };
        const int running = crew.Begin(workers + 1, task);
        // Stopped and waited for however this thread leaves, a throwing sink included.
        const struct Ender {
            Workers& Pool;
            Crew& Threads;
            ~Ender()
            {
                Pool.StopAll();
                Threads.Wait();
            }
        } ender{pool, crew};
        const bool scouting = running > workers;
        alone = running == 0;
        std::int64_t published = 0;
        for (std::int64_t delivered = 0; !alone && delivered < segments; delivered++) {
            while (!scouting && published < segments &&
                   published - delivered < static_cast<std::int64_t>(pieces.size()) && pool.AwaitSlot(published))
                publish(published++);
            Piece& piece = pool.Await(delivered);
            Analogue(analog, piece);
            handed += piece.Frames;
            const bool more = sink(piece.Out, piece.Frames);
            if (!more) {
                complete = false;
                break;
            }
            pool.Release(delivered);
        }
    }
    if (alone)
        return RenderOnOneThread(board, player, frames, sink, segmentFrames, out);
    if (complete) {
        // Nothing came after the last segment's rig.
        const Rig& last = *rigs[pieces[static_cast<std::size_t>((segments - 1) % static_cast<std::int64_t>(pieces.size()))]->From];
        board = last.Board;
        player = last.Player;
    } else {
        // The rigs have moved on; a pass from the start reaches where the sink stopped.
        const std::int64_t exact = std::min<std::int64_t>(board.Chip.LapFrames(), handed);
        board.Pass(player, handed - exact, false);
        board.Pass(player, exact, true);
    }
    board.Analog = analog;
    return complete;
}

}  // namespace

bool ThreadRender(Machine& board, ModPlayer& player, std::int64_t frames, int threads, const RenderSink& sink,
                  int segmentFrames, ThreadRenderCache* cache)
{
    return RenderCut(board, player, frames, threads, sink, segmentFrames, cache, nullptr);
}

void ThreadRender(Machine& board, ModPlayer& player, float* out, std::int64_t frames, int threads, int segmentFrames,
                  ThreadRenderCache* cache)
{
    RenderCut(board, player, frames, threads, [](float*, int) { return true; }, segmentFrames, cache, out);
}
