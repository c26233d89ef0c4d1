/*
 * Simulates an early USB2 camera with 8-bit register addresses, 640 pixels wide for the S030MC and
 * 752 for any other product. The window comes from the size and start registers, with columns
 * counted from the far edge and rows offset by 4. The frame period counts the window width plus
 * horizontal blanking per line at the base clock.
 */
#include "simulator/usb/s035_camera.h"

#include <algorithm>
#include <cmath>

#include "platform/usb/camera_products.h"

namespace simulator::usb {

namespace {

namespace product = platform::usb::product;

enum Register : std::uint8_t {
    kColumnStart = 0x01,
    kRowStart = 0x02,
    kWindowHeight = 0x03,
    kWindowWidth = 0x04,
    kHorizontalBlank = 0x05,
    kExposureRows = 0x0B,
    kAnalogGain = 0x35,
};
constexpr int kFrameExtraRows = 45;

int SensorWidthOf(std::uint16_t productId) {
    return productId == product::kS030MC ? 640 : 752;
}

}  // namespace

// Power-on state: the whole sensor at 24 MHz, not streaming.
S035Camera::S035Camera(DeviceInfo info, SensorScene* scene)
    : EarlyUsb2Camera(info, {SensorWidthOf(info.productId), kSensorHeight, kAnalogGain, false},
                      true, scene),
      m_sensorWidth(SensorWidthOf(info.productId)) {
    m_registers[kColumnStart] = 1;
    m_registers[kRowStart] = 4;
    m_registers[kWindowHeight] = kSensorHeight;
    m_registers[kWindowWidth] = static_cast<std::uint16_t>(m_sensorWidth);
    m_registers[kHorizontalBlank] = 94;
    m_registers[kExposureRows] = 480;
}

SensorWindow S035Camera::WindowLocked() const {
    SensorWindow w;
    w.width = std::clamp<int>(m_registers[kWindowWidth], 0, m_sensorWidth);
    w.height = std::clamp<int>(m_registers[kWindowHeight], 0, kSensorHeight);
    // Columns are mirrored: at power-on the column start is 1 and the width is 752, so x = 752 + 1
    // - 1 - 752 = 0.
    w.x = m_sensorWidth + 1 - m_registers[kColumnStart] - w.width;
    // A row start of 4 is sensor row 0.
    w.y = m_registers[kRowStart] - 4;
    return w;
}

Duration S035Camera::PeriodLocked() const {
    const SensorWindow w = WindowLocked();
    // With the power-on exposure of 480 rows, the frame is the window height plus 45 rows for any
    // window of 436 rows or more, and 481 rows below that.
    const int lines = std::max(w.height + kFrameExtraRows, m_registers[kExposureRows] + 1);
    const double us = double(lines) * (w.width + m_registers[kHorizontalBlank]) / m_clockMHz;
    return Duration{static_cast<std::int64_t>(std::llround(us * 1000.0))};
}

}  // namespace simulator::usb
