#pragma once
// What the dark frame and the hot-pixel map share: the rule of a hot dark pixel, and the
// region of a camera on its sensor at full resolution (m_width x m_bin by m_height x m_bin
// sensor pixels from the start position) with the copies between a full-sensor buffer and a
// region buffer. Indices that fall outside either buffer are skipped.
#include <algorithm>
#include <cstdint>

#include "core/CCameraBase.h"

// A dark pixel this far above the dark frame's mean is hot.
inline constexpr int kHotDarkLevel = 31;

inline bool IsHotDarkPixel(int value, int mean) {
    return value > mean && value - mean >= kHotDarkLevel;
}

struct SensorRegion {
    std::int64_t width;
    std::int64_t height;
    std::int64_t startX;
    std::int64_t startY;
    std::int64_t sensorWidth;
    std::int64_t sensorPixels;

    static SensorRegion Of(const CCameraBase& camera) {
        const std::int64_t bin = camera.m_bin;
        return {camera.m_width * bin, camera.m_height * bin,
                camera.m_startX,      camera.m_startY,
                camera.m_maxWidth,    std::int64_t{camera.m_maxWidth} * camera.m_maxHeight};
    }
    // Region samples that fit the buffers.
    std::int64_t Samples() const {
        return std::clamp<std::int64_t>(width * height, 0, sensorPixels);
    }

    // The sensor index of a region index.
    std::int64_t OnSensor(std::int64_t inRegion) const {
        return sensorWidth * (startY + inRegion / width) + startX + inRegion % width;
    }

    // Calls copy(sensorIndex, regionIndex) for every region pixel inside both buffers.
    template <class Copy>
    void ForEach(Copy&& copy) const {
        for (std::int64_t r = 0; r < height; ++r)
            for (std::int64_t c = 0; c < width; ++c) {
                const std::int64_t inRegion = r * width + c;
                const std::int64_t onSensor = OnSensor(inRegion);
                if (onSensor >= 0 && onSensor < sensorPixels && inRegion < sensorPixels)
                    copy(onSensor, inRegion);
            }
    }
};
