// Rendering a long stretch of a module on several threads, with exactly the
// floats of one Machine::Render call over it.
//
// The output is cut into segments. A scout runs ahead on a thread of its own:
// a copy of the player and its board that moves on by Machine::Pass, its
// refills moving the voices without writing the ring except for the last
// Paula::LapFrames frames before each cut, so that at every cut it holds the very
// state one Render would have reached there. Each segment starts from a copy
// of that state and is rendered by Machine::RenderResampled on a worker thread,
// while the scout goes on to the next cut. The calling thread hands the
// segments to a sink in order as they complete. The last segments are
// shorter, so that the workers finish together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "player/machine.h"
#include "player/modplayer.h"

// Frames per segment unless told otherwise: half a second, long enough that
// the scout's copies and its passes over the ring cost little beside the
// filtering, short enough that eight threads have work early.
constexpr int SEGMENTFRAMES = OUTRATE / 2;

// Receives the render in order, on the thread that called ThreadRender:
// count stereo frames at frames[0 .. 2 count - 1], count at most the segment
// size. It may change the floats in place, so a stage whose state runs on
// over the output in order (a gain, an analogue filter) belongs here. Returns
// false to end the render there.
using RenderSink = std::function<bool(float* frames, int count)>;

// What ThreadRender may keep from one call to the next on the same song: the
// segments' states and outputs, so that a long render asked for in many
// requests allocates them once. Used by one call at a time.
class ThreadRenderCache {
public:
    ThreadRenderCache();
    ~ThreadRenderCache();
    ThreadRenderCache(const ThreadRenderCache&) = delete;
    ThreadRenderCache& operator=(const ThreadRenderCache&) = delete;

    struct Slots;
    std::unique_ptr<Slots> Kept;
};

// Renders frames frames of player on board with threads workers (1:
// Machine::Render on the calling thread, no other thread) and hands them to
// sink. Leaves player and board as one Render of the frames handed over
// would (the chip's scratch Span aside). Returns true once all were handed
// over, false when the sink ended the render. segmentFrames (at least 1)
// only sets how the work is cut; cache, where given, keeps the slots for the
// next call.
bool ThreadRender(Machine& board, ModPlayer& player, std::int64_t frames, int threads, const RenderSink& sink,
                  int segmentFrames = SEGMENTFRAMES, ThreadRenderCache* cache = nullptr);

// The same into out[0 .. 2 frames - 1], which the workers render into directly.
void ThreadRender(Machine& board, ModPlayer& player, float* out, std::int64_t frames, int threads,
                  int segmentFrames = SEGMENTFRAMES, ThreadRenderCache* cache = nullptr);
