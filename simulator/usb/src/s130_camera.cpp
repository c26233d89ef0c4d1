/*
 * Simulates an early USB2 camera with 8-bit registers at 48 MHz. The origin is row start 12 and
 * column start 20, and the window registers hold the size minus one. Writing the auto value to the
 * black-level mode register copies the offsets set through SetMeasuredOffsets into four offset
 * registers. New offsets set while in that mode appear at once.
 */
#include "simulator/usb/s130_camera.h"

#include <algorithm>
#include <cmath>

namespace simulator::usb {

namespace {

enum Register : std::uint8_t {
    kRowStart = 0x01,
    kColumnStart = 0x02,
    kWindowHeight = 0x03,
    kWindowWidth = 0x04,
    kShutterRows = 0x09,
    kGain = 0x35,
    kBlackLevelMode = 0x62,
};
constexpr std::uint8_t kOffsetRegisters[4] = {0x60, 0x61, 0x63, 0x64};
constexpr std::uint16_t kBlackLevelAuto = 0x1498;
constexpr int kSensorWidth = 1280;
constexpr int kSensorHeight = 1024;
constexpr int kLineExtra = 244;
constexpr int kFrameExtraRows = 32;

}  // namespace

S130Camera::S130Camera(DeviceInfo info, SensorScene* scene) : S130Camera(info, Options{}, scene) {}

// Power-on state: the whole sensor at 48 MHz, not streaming.
S130Camera::S130Camera(DeviceInfo info, Options options, SensorScene* scene)
    : EarlyUsb2Camera(info, {kSensorWidth, kSensorHeight, kGain, true}, options.programmed, scene) {
    m_clockMHz = 48.0;
    m_registers[kRowStart] = 12;
    m_registers[kColumnStart] = 20;
    m_registers[kWindowHeight] = kSensorHeight - 1;
    m_registers[kWindowWidth] = kSensorWidth - 1;
    m_registers[kShutterRows] = 1000;
}

void S130Camera::WriteLocked(std::uint16_t reg, std::uint16_t value) {
    m_registers[reg] = value;
    // Only the exact auto value shows the offsets.
    if (reg == kBlackLevelMode && value == kBlackLevelAuto) ShowMeasuredOffsets();
}

void S130Camera::ShowMeasuredOffsets() {
    for (std::size_t i = 0; i < 4; ++i)
        m_registers[kOffsetRegisters[i]] = static_cast<std::uint16_t>(m_measured[i]);
}

void S130Camera::SetMeasuredOffsets(std::array<std::int16_t, 4> offsets) {
    auto lock = Lock();
    m_measured = offsets;
    if (m_registers[kBlackLevelMode] == kBlackLevelAuto) ShowMeasuredOffsets();
}

SensorWindow S130Camera::WindowLocked() const {
    SensorWindow w;
    // Row start 12 and column start 20 are sensor position 0, 0.
    w.y = m_registers[kRowStart] - 12;
    w.x = m_registers[kColumnStart] - 20;
    w.height = std::clamp<int>(m_registers[kWindowHeight] + 1, 0, kSensorHeight);
    w.width = std::clamp<int>(m_registers[kWindowWidth] + 1, 0, kSensorWidth);
    return w;
}

Duration S130Camera::PeriodLocked() const {
    const SensorWindow w = WindowLocked();
    // For the full window this is max(1056, 1001) = 1056 lines of 1280 + 244 = 1524 clocks, 31.75
    // us each at 48 MHz, giving 33528 us.
    const int lines = std::max(w.height + kFrameExtraRows, m_registers[kShutterRows] + 1);
    const double us = double(lines) * (w.width + kLineExtra) / m_clockMHz;
    return Duration{static_cast<std::int64_t>(std::llround(us * 1000.0))};
}

}  // namespace simulator::usb
