#pragma once
// The table pieces the early USB2 models share: frames with the sync word at their start in
// chunks of one buffer, and the worker's policy for them, which differ only in their numbers.
#include <climits>
#include <cstdint>

#include "models/family/ModelTable.h"

namespace early {

inline constexpr int kClocks[] = {24, 48};

// What the early USB2 models' tables start from: USB2, the 24 and 48 MHz clocks, exposures of
// 32 us to 999 s (33 ms at first), gamma 1..100, a "bandwidth" of 1 or 2 and no automatic one.
constexpr family::ModelTable SensorBase(family::ModelTable t) {
    t.usb3Camera = false;
    t.exposure = {33000, 999000000, 32};
    t.gamma = {50, 100, 1};
    t.bandwidthMin = 1;
    t.bandwidthMax = 2;
    t.fpsMin = 1;
    t.fpsMax = 2;
    t.maxExposureUs = 1000000000;
    t.autoBandwidth = false;
    t.clocks = kClocks;
    return t;
}

// One frame buffer of at most 64 chunks; GetImage repairs `markBytes` at the frame's start.
constexpr family::FrameFormat SyncWordFrames(std::int64_t chunkBytes, int markBytes) {
    return {.chunkBytes = chunkBytes,
            .slots = 64,
            .buffers = 1,
            .markBytesAtStart = markBytes,
            .marksValid = &family::StartsWithSyncWord};
}

struct WorkerNumbers {
    // Each chunk is waited for one frame (or the exposure, when longer) and, while its
    // transfer is still pending, this much more; a frame shorter than its exposure gets
    // frameExtraMs on top.
    int chunkMarginMs;
    int frameExtraMs;
    // Bad frames in a row after which the device is reset: frames without their sync word,
    // incomplete ones.
    int marksRestartAbove;
    int shortRestartAbove;
    // Incomplete frames reset the endpoint too.
    bool shortRecovers;
    // A frame without its sync word still goes to the frame ring at short exposures.
    bool queuesFramesWithWrongMarks;
    family::AutoExposureSchedule autoExposure;
};

// Frames without their sync word count as dropped and reset the endpoint (before the restart
// that may follow them); incomplete ones are not counted, and the restart after them comes
// first; a good frame ends a run of bad ones; long frames are measured inline (on every good
// frame, from the schedule's length on).
constexpr family::WorkerPolicy Worker(WorkerNumbers n) {
    return {
        .waits = {.frameTimes = 1,
                  .shortMarginMs = n.chunkMarginMs + n.frameExtraMs,
                  .exposureMarginMs = n.chunkMarginMs,
                  .longExposureMarginMs = n.chunkMarginMs,
                  .laterChunkMs = INT_MAX,
                  .laterAtMostFirst = true,
                  .pendingMarginMs = n.chunkMarginMs},
        .marks = {.restartAbove = n.marksRestartAbove},
        .shortFrame = {.countsDropped = false,
                       .recovers = n.shortRecovers,
                       .restartAbove = n.shortRestartAbove,
                       .restartsFirst = true},
        .emptyTurnsBeforeRestart = 0,
        .empty = {.countsDropped = false, .recovers = false, .restartAbove = n.shortRestartAbove},
        .queuesFramesWithWrongMarks = n.queuesFramesWithWrongMarks,
        .goodFrameClearsBadCount = true,
        .startsSensorClock = true,
        .inlineAutoExposure = family::InlineAutoExposure::EveryFrame,
        .autoExposure = n.autoExposure};
}

}  // namespace early
