/*
 * Sleeps a host-timed exposure on the process's clock. Example: 2500 ms gives 12 steps of 200 ms
 * (2400 ms). Each step is checked first against the capture state and the exposure.
 */
#include "models/family/LongExposure.h"

#include "models/family/CCaptureWorker.h"

namespace family {

namespace {

constexpr std::int64_t kStepMs = 200;
constexpr std::int64_t kWholeMs = 1000;

}  // namespace

void SleepHostTimedExposure(const CCameraBase& camera, std::int64_t ms, std::uint64_t exposureUs) {
    if (ms <= kWholeMs) {
        SleepWhileCapturing(camera, ms);
        return;
    }
    for (std::int64_t step = 0; step < ms / kStepMs; ++step) {
        if (!camera.m_isCapturing || camera.m_exposureUs != exposureUs) return;
        SleepWhileCapturing(camera, kStepMs);
    }
}

}  // namespace family
