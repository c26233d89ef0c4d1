#pragma once
// What a model tells the family's capture worker beyond its frame format: its sensor steps
// (standby, start, the frame time and size, a bandwidth step) and its policy for long
// exposures and recovery. Called on the worker's thread (the auto-exposure frame time on the
// auto-exposure thread); the family's final class keeps the model whole until the worker has
// ended.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "models/family/WorkerPolicy.h"

namespace family {

// Values the original drivers kept once per model class. Here each camera object has its own,
// so two cameras of one class on different ports or modes never change each other's line
// length; a camera object made anew starts from the table's seeds again.
struct ClassValues {
    ClassValues(int initialMinLineLength, int initialBandwidthScale)
        : minLineLength(initialMinLineLength), bandwidthScale(initialBandwidthScale) {}

    std::atomic<int> minLineLength;
    std::atomic<int> bandwidthScale;
    // Whether automatic bandwidth was on at the last check of this camera's worker; taken
    // from the camera at its first capture.
    std::atomic<bool> autoBandwidthLatch{false};
    std::once_flag latchOnce;
};

// The waits of one turn of the chunk cycle, in milliseconds.
struct TurnWaits {
    int firstChunkMs = 0;
    int laterChunkMs = 100;
    // After a wait that ran out, the frame's remaining chunks are only polled, also on the
    // early USB2 models, whose own worker gives each chunk its full wait: the frame is lost
    // already, and full waits would hold the worker up to one per chunk before it can take
    // the next frame.
    bool pollAfterFailure = true;
};

class WorkerSteps {
  public:
    virtual ~WorkerSteps() = default;

    // Sensor steps. Standby and start write the table's sequences unless a model's differ.
    virtual void SensorStandby() = 0;
    virtual void SensorStart() = 0;
    // One frame of the current settings, in microseconds, for the waits and the
    // auto-exposure thread (which takes it once at its start).
    virtual std::int64_t FrameTimeUs() = 0;
    // F: bytes of one frame as the camera delivers it.
    virtual std::int64_t FrameBytes() = 0;
    // Repeated bad frames with automatic bandwidth: lower the bandwidth one step.
    virtual void BandwidthStep() = 0;
    // One step of automatic white balance on a good raw frame (colour, 8-bit output).
    virtual void AutoWhiteBalance(const unsigned char* frame) = 0;
    // The end of each pass of the auto-exposure thread: a model that only stores exposure and
    // gain while a capture runs writes them here.
    virtual void AfterAutoExposurePass() {}

    // Policy (with the table's WorkerPolicy). A model that times long exposures itself does
    // that here, before the turn's chunk cycle, and gives the turn's waits; none: a normal
    // turn. AfterLongExposure follows the chunk cycle of such a turn, before the frame is
    // judged.
    virtual std::optional<TurnWaits> LongExposurePass() { return std::nullopt; }
    virtual void AfterLongExposure() {}
    // Whether a turn without a byte may mean the device is gone (it is then asked for its
    // firmware version, and reconnected when it does not answer).
    virtual bool ReconnectsLostDevice() { return false; }
    // After a reconnection, before the device reset and the restart.
    virtual void AfterReconnect() {}
    // The fourth turn in a row without a byte: after the device reset and 100 ms.
    virtual void RestartAfterSilence() = 0;
    // A frame with data failed its check: `badFrames` is the bad count after it (and after a
    // bandwidth back-off or a restart before the endpoint reset, which start it again). Before
    // the endpoint is reset and the transfers are queued again.
    virtual void AfterBadFrame(int /*badFrames*/) {}
    // A good frame of a video capture was queued; `waitMs` is its chunk wait (a measure of the
    // time the frame took), without the further wait on a transfer still pending.
    virtual void AfterGoodFrame(int /*waitMs*/) {}
    // The policy's thresholds for bad frames of a kind were reached: the sensor nudged (a
    // longer line, say) or restarted (the device reset among it); the worker then starts the
    // bad count again.
    virtual void NudgeAfterBadFrames(BadFrame /*kind*/) {}
    virtual void RestartAfterBadFrames(BadFrame /*kind*/) {}
};

}  // namespace family
