/*
 * Renders any requested window as one uniform level, writing zero wherever the window falls
 * outside the sensor; the level is atomic, so a test may call SetLevel while another thread
 * renders.
 */
#pragma once
// A grey card in front of the sensor: every sample of every window has one level.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "simulator/usb/sensor_scene.h"

namespace simulator::usb {

class FlatScene final : public SensorScene {
  public:
    explicit FlatScene(int width, int height, std::uint8_t level = 128)
        : m_width(width), m_height(height), m_level(level) {}

    void SetLevel(std::uint8_t level) { m_level = level; }
    std::uint8_t Level() const { return m_level; }

    int SensorWidth() const override { return m_width; }
    int SensorHeight() const override { return m_height; }
    void RenderWindow(std::span<std::uint8_t> out, const SensorWindow& window,
                      const SensorExposure&, std::uint64_t, Time) override {
        if (window.width <= 0 || window.height <= 0) return;
        const std::size_t bytes = static_cast<std::size_t>(window.width) * window.height;
        // Too small a buffer, like an empty window, leaves `out` untouched rather than partly
        // written.
        if (out.size() < bytes) return;
        // Reading the level once keeps a whole frame at one level even if SetLevel runs meanwhile.
        const std::uint8_t level = m_level;
        // The columns of the window that lie on the sensor.
        const int first = std::clamp(-window.x, 0, window.width);
        // Bounding by `first` keeps last >= first; e.g. sensor width 100, window x = 90, width 50:
        // first = 0, last = 10, so columns 10-49 are zero.
        const int last = std::clamp(m_width - window.x, first, window.width);
        for (int r = 0; r < window.height; ++r) {
            std::uint8_t* row = out.data() + static_cast<std::size_t>(r) * window.width;
            const int y = window.y + r;
            // Rows above or below the sensor are all zero.
            if (y < 0 || y >= m_height) {
                std::fill_n(row, window.width, std::uint8_t{0});
                continue;
            }
            std::fill(row, row + first, std::uint8_t{0});
            std::fill(row + first, row + last, level);
            std::fill(row + last, row + window.width, std::uint8_t{0});
        }
    }

  private:
    const int m_width;
    const int m_height;
    std::atomic<std::uint8_t> m_level;
};

}  // namespace simulator::usb
