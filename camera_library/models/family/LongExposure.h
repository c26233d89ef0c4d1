#pragma once
// Long exposures that the host times, as a worker policy the models share: the model opens the
// exposure (stops the sensor clock, or opens the FPGA's exposure gate), the worker sleeps it on
// the process's clock, and the model closes it, which makes the sensor read out the one frame
// the turn then waits for. A model's LongExposurePass is the open and the close; the sleep and
// the waits are the family's, so every model that times its exposures sleeps them alike.
#include <cstdint>

#include "core/CCameraBase.h"
#include "models/family/WorkerSteps.h"

namespace family {

// The turn that takes a host-timed exposure's frame: the frame is read out at once, so a second
// for its first chunk and 200 ms for each other, whatever the wait before gave.
inline constexpr TurnWaits kHostTimedExposureWaits{
    .firstChunkMs = 1000, .laterChunkMs = 200, .pollAfterFailure = false};

// Sleeps `ms` of an exposure of `exposureUs`: up to a second in one piece; a longer one in whole
// steps of 200 ms (what is left beyond the last whole step is not waited for), each begun only
// while the capture runs and the camera's exposure is still `exposureUs`. Every sleep ends
// early when the capture stops.
void SleepHostTimedExposure(const CCameraBase& camera, std::int64_t ms, std::uint64_t exposureUs);

// One host-timed exposure of the camera's current exposure: `open`, its sleep, `close`; the
// waits of the turn that takes its frame.
template <class Open, class Close>
TurnWaits HostTimedExposure(const CCameraBase& camera, Open&& open, Close&& close) {
    const std::uint64_t exposureUs = camera.m_exposureUs;
    open();
    SleepHostTimedExposure(camera, static_cast<std::int64_t>(exposureUs / 1000), exposureUs);
    close();
    return kHostTimedExposureWaits;
}

}  // namespace family
