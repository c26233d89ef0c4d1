#pragma once
// How the family's one capture worker treats a model's frames beyond their format (FrameFormat):
// how long it waits for the chunks of a frame, what it does with a frame that failed its check,
// how it backs off the bandwidth, and which good frames it measures for auto exposure itself.
// A model's table points at its policy; what the sensor does at a threshold (a longer line, a
// restart) is the model's own step (WorkerSteps). The defaults are the USB3 FPGA models'.
#include <climits>
#include <cstdint>

namespace family {

// The waits for the chunks of a frame whose exposure the worker does not time itself, in ms.
struct ChunkWaits {
    // First chunk, exposure shorter than a frame: frameTimes x the frame + shortMarginMs, or
    // + singleChunkMarginMs for a frame of one chunk when that is not negative.
    int frameTimes = 2;
    int shortMarginMs = 50;
    int singleChunkMarginMs = -1;
    // Otherwise the exposure and exposureMarginMs below one second, longExposureMarginMs from
    // one second on.
    int exposureMarginMs = 1000;
    int longExposureMarginMs = 2000;
    // Each later chunk: laterChunkMs, or the first chunk's wait where that is shorter and
    // laterAtMostFirst. After a wait that ran out the frame's other chunks are only polled.
    int laterChunkMs = 100;
    bool laterAtMostFirst = false;
    // Of the margins above, the part that only waits further on a transfer still pending: the
    // frame's own chunk wait, which a model may count as the frame's time, leaves it out.
    int pendingMarginMs = 0;
};

// What was wrong with a frame that failed its check.
enum class BadFrame {
    Marks,  // every byte came, the marks are not where they belong
    Short,  // some bytes came, or the last chunk failed
    Empty,  // no byte came
};

// What the worker does with one kind of bad frame, after adding it to the bad count, in this
// order: the dropped-frame count; with `recovers`, the bandwidth back-off; the model's nudge
// when the bad count has just become nudgeAt; with `recovers`, the endpoint reset; the model's
// restart when the bad count is above restartAbove (no nudge then; the bad count starts
// again), before the endpoint reset with restartsFirst; with `recovers`, every chunk begun
// again in step with the device. 0: never, for the nudge and the restart.
struct BadFrameRule {
    bool countsDropped = true;
    bool recovers = true;
    int nudgeAt = 0;
    int restartAbove = 0;
    bool restartsFirst = false;
};

// Which good frames the worker measures for auto exposure itself (those at or above the
// schedule's inline length; shorter ones are the auto-exposure thread's).
enum class InlineAutoExposure { EverySecondFrame, EveryFrame };

// When auto exposure measures a frame. The auto-exposure thread makes its first pass after
// firstPassMs and then one every periodMs, while the exposure (and, with gatesFrameTime, the
// frame time) is below threadBelowUs, and without passesInLongExposure only outside
// long-exposure mode; auto white balance takes every whiteBalanceEvery-th of its passes. The
// worker measures a good frame itself from an exposure of inlineFromUs on (or, with
// inlineByFrameTime, a frame time of as much), its white balance too with inlineWhiteBalance.
struct AutoExposureSchedule {
    int firstPassMs = 200;
    int periodMs = 100;
    std::uint64_t threadBelowUs = 100000;
    bool gatesFrameTime = true;
    int whiteBalanceEvery = 4;
    std::uint64_t inlineFromUs = 100000;
    bool inlineByFrameTime = true;
    bool passesInLongExposure = true;
    bool inlineWhiteBalance = true;
};

struct WorkerPolicy {
    ChunkWaits waits{};
    BadFrameRule marks{};
    BadFrameRule shortFrame{};
    // Turns without a byte: with emptyTurnsBeforeRestart, the device reset and the model's
    // restart after so many in a row (and `empty` is not used); with 0, bad frames by `empty`.
    int emptyTurnsBeforeRestart = 4;
    BadFrameRule empty{.countsDropped = false, .recovers = false};
    // A frame with every byte but wrong marks still goes to the frame ring in video mode while
    // frames are short, so that GetImage can tell the frame before it by it.
    bool queuesFramesWithWrongMarks = false;
    bool goodFrameClearsBadCount = false;
    // The bandwidth backs off only when the frame's last chunk was waited for less than this.
    int backOffBelowWaitMs = INT_MAX;
    // Automatic bandwidth found switched on also restarts the back-off's bad count and spacing.
    bool switchOnRestartsBackOff = false;
    // The stream starts with the sensor clock (request 0xAF), as the sensor's clock may have
    // been left stopped, and this long after it, when the sensor asks for the time to settle.
    bool startsSensorClock = false;
    int streamAfterClockMs = 0;
    InlineAutoExposure inlineAutoExposure = InlineAutoExposure::EverySecondFrame;
    AutoExposureSchedule autoExposure{};
};

inline constexpr WorkerPolicy kFpgaWorker{};

// What the worker does at a bad count after a frame of a kind (BadFrameRule's thresholds).
enum class BadCountStep { None, Nudge, Restart };
constexpr BadCountStep StepAt(const BadFrameRule& rule, int badFrames) {
    if (rule.restartAbove > 0 && badFrames > rule.restartAbove) return BadCountStep::Restart;
    if (rule.nudgeAt > 0 && badFrames == rule.nudgeAt) return BadCountStep::Nudge;
    return BadCountStep::None;
}

// The first chunk's wait of a frame of `chunks` chunks.
std::int64_t FirstChunkWaitMs(std::uint64_t exposureUs, std::int64_t frameUs,
                              const ChunkWaits& waits = ChunkWaits{}, int chunks = 2);

}  // namespace family
