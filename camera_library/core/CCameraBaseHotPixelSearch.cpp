// The automatic hot-pixel job: it searches an exposure at which the dark frame shows the
// wanted number of hot pixels, taking single exposures itself, and stores that map.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/CCameraBase.h"
#include "platform/clock.h"

namespace {

constexpr std::uint64_t kFirstStepUs = 10000;
constexpr std::uint64_t kMaxStepUs = 300000;
// How long one wait for the exposure's frame lasts before the cancel flag is looked at again.
constexpr std::uint32_t kFrameWaitSliceMs = 100;

// Too few hot pixels to trust a slope (or no slope yet): the search moves in fixed steps.
bool FixedStep(int count, int previousCount) {
    return previousCount == 0 || count < 100 || count == previousCount;
}

// The exposure step toward the middle of the wanted range, from the slope the last two
// dark frames showed.
std::uint64_t SearchStep(int wanted, int count, int previousCount, std::uint64_t exposure,
                         std::uint64_t previousExposure) {
    if (FixedStep(count, previousCount)) return kFirstStepUs;
    const double toGo = std::fabs(static_cast<double>(wanted) - count);
    const double exposureDelta =
        std::fabs(static_cast<double>(static_cast<std::uint32_t>(exposure)) -
                  static_cast<double>(static_cast<std::uint32_t>(previousExposure)));
    const double countDelta = std::fabs(static_cast<double>(count) - previousCount);
    const double step = std::trunc(toGo * exposureDelta / countDelta);
    // At least a microsecond, or the search would stand still.
    return static_cast<std::uint64_t>(std::clamp(step, 1.0, static_cast<double>(kMaxStepUs)));
}

// One dark capture by single exposures: each frame read passes through the model's GetImage,
// which averages it. False when the job was cancelled or the camera took no exposure.
bool CaptureDarkByExposures(CCameraBase& camera, unsigned char* buffer, int size) {
    camera.GettingDark(true, camera.m_exposureUs);
    while (camera.m_darkCapturing) {
        if (!camera.m_hpcJobRunning) return false;
        // Set before the start: a fast exposure may end before StartCapture returns.
        camera.m_expStatus = 1;
        if (!camera.StartCapture(true)) {
            camera.m_expStatus = 0;
            return false;
        }
        while (camera.m_expStatus == 1 && camera.m_hpcJobRunning) platform::clock::Sleep(1);
        if (camera.m_expStatus == 2) {
            while (camera.m_hpcJobRunning && !camera.GetImage(buffer, size, kFrameWaitSliceMs)) {
            }
            platform::clock::Sleep(2);
        }
        // Ends the exposure's thread before the next one starts (or before the flash is
        // reached, which a running capture would refuse).
        camera.StopCapture();
    }
    return camera.m_hpcJobRunning;
}

}  // namespace

bool CCameraBase::AutoGetHPC(int* count, int minCount, int maxCount, std::uint32_t* progress,
                             unsigned char* buffer, int size) {
    // A buffer that cannot take a frame would make every read fail at once, for ever.
    if (maxCount <= minCount || m_isCapturing || buffer == nullptr || size < OutputFrameBytes())
        return false;
    m_darkSubtract = false;
    SetHPCStates(false);
    std::uint64_t exposure = m_exposureUs;
    int previousCount = 0;
    std::uint64_t previousExposure = 0;
    m_darkHotCount = 0;
    m_hpcJobRunning = true;

    const auto unsignedCount = [](int c) { return static_cast<unsigned int>(c); };
    bool found = false;
    // The longest exposure that showed too few hot pixels, the shortest that showed too many.
    std::optional<std::uint64_t> brightestTooFew, darkestTooMany;
    bool ok = CaptureDarkByExposures(*this, buffer, size);
    while (ok && m_hpcJobRunning) {
        const int c = m_darkHotCount;
        if (progress != nullptr) *progress = static_cast<std::uint32_t>(c);
        if (unsignedCount(minCount) <= unsignedCount(c) &&
            unsignedCount(c) <= unsignedCount(maxCount)) {
            found = true;
            break;
        }
        const int wanted = static_cast<int>((std::int64_t{minCount} + maxCount) / 2);
        const std::uint64_t current = m_exposureUs;
        const bool tooFew = unsignedCount(c) < unsignedCount(minCount);
        if (tooFew)
            brightestTooFew = std::max(brightestTooFew.value_or(0), current);
        else
            darkestTooMany = std::min(darkestTooMany.value_or(current), current);
        const std::uint64_t lowest = static_cast<std::uint64_t>(std::max(0, m_expMin));
        if (FixedStep(c, previousCount) && brightestTooFew && darkestTooMany) {
            // The range lies between two exposures already tried: fixed steps would swing
            // between them for ever, so the search halves the gap instead.
            if (*darkestTooMany <= *brightestTooFew + 1) break;
            exposure = *brightestTooFew + (*darkestTooMany - *brightestTooFew) / 2;
        } else {
            const std::uint64_t step =
                SearchStep(wanted, c, previousCount, current, previousExposure);
            if (tooFew)
                exposure += step;
            else
                exposure = exposure > lowest + step ? exposure - step : lowest;
        }
        previousExposure = current;
        SetExp(exposure, false);
        // The model clamps: an exposure that cannot move any more ends the search.
        if (m_exposureUs == current) break;
        exposure = m_exposureUs;
        previousCount = c;
        ok = CaptureDarkByExposures(*this, buffer, size);
    }
    const bool cancelled = !m_hpcJobRunning;
    m_hpcJobRunning = false;
    if (cancelled || !ok) {
        m_darkCapturing = false;
        return false;
    }
    if (count != nullptr) *count = m_darkHotCount;
    // An exposure at its limit without the wanted count leaves the stored table as it was.
    return found && SaveHPCTable();
}
