#pragma once
// A test pattern in front of the sensor: every sample tells where on the sensor and in which
// frame it was taken, so a test can tell the crop, the colour phase and the frame from the
// pixels alone. It remembers the last window and exposure it was asked for.
#include <cstdint>
#include <mutex>

#include "simulator/usb/sensor_scene.h"

namespace simulator::usb {

class CoordinateScene : public SensorScene {
  public:
    CoordinateScene(int width, int height) : m_width(width), m_height(height) {}

    // Sample (x, y) of frame n, in sensor coordinates.
    static constexpr std::uint8_t Sample(int x, int y, std::uint64_t n) {
        return static_cast<std::uint8_t>(x + 3 * y + 7 * n);
    }

    int SensorWidth() const override { return m_width; }
    int SensorHeight() const override { return m_height; }
    void RenderWindow(std::span<std::uint8_t> out, const SensorWindow& w,
                      const SensorExposure& exposure, std::uint64_t sequence, Time) override {
        {
            std::lock_guard lock(m_mutex);
            m_lastWindow = w;
            m_lastExposure = exposure;
        }
        if (w.width <= 0 || w.height <= 0 || out.size() < std::size_t(w.width) * w.height) return;
        for (int r = 0; r < w.height; ++r)
            for (int c = 0; c < w.width; ++c)
                out[std::size_t(r) * w.width + c] = Sample(w.x + c, w.y + r, sequence);
    }

    SensorWindow LastWindow() const {
        std::lock_guard lock(m_mutex);
        return m_lastWindow;
    }
    SensorExposure LastExposure() const {
        std::lock_guard lock(m_mutex);
        return m_lastExposure;
    }

  private:
    const int m_width;
    const int m_height;
    mutable std::mutex m_mutex;
    SensorWindow m_lastWindow;
    SensorExposure m_lastExposure;
};

}  // namespace simulator::usb
