#include "simulator/usb/s035_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simulator::usb {

namespace {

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
constexpr std::uint8_t kStartWord[4] = {0x11, 0xAA, 0x00, 0xBB};

int SensorWidthOf(std::uint16_t productId) {
    return productId == 0x030A ? 640 : 752;
}

Fx2Controller::Options Programmed(std::uint16_t productId) {
    Fx2Controller::Options options;
    options.eeprom = Fx2Controller::CameraBootImage(productId);
    return options;
}

}  // namespace

// Power-on state: the whole sensor at 24 MHz, not streaming.
S035Camera::S035Camera(DeviceInfo info, SensorScene* scene)
    : SimDevice(info),
      m_sensorWidth(SensorWidthOf(info.productId)),
      m_controller(Programmed(info.productId)),
      m_greyCard(m_sensorWidth, kSensorHeight),
      m_scene(scene) {
    SetFrameSource(this);
    m_registers[kColumnStart] = 1;
    m_registers[kRowStart] = 4;
    m_registers[kWindowHeight] = kSensorHeight;
    m_registers[kWindowWidth] = static_cast<std::uint16_t>(m_sensorWidth);
    m_registers[kHorizontalBlank] = 94;
    m_registers[kExposureRows] = 480;

    OnCameraRequest(0xA6, [this](VendorCall& c) {
        if (c.direction != Direction::Out || !m_clockRunning || c.value >= m_registers.size())
            return false;
        m_registers[c.value] = c.index;
        return true;
    });
    OnCameraRequest(0xA7, [this](VendorCall& c) {
        if (c.direction == Direction::Out || !m_clockRunning || c.data.size() < 2 ||
            c.value >= m_registers.size())
            return false;
        c.data[0] = static_cast<std::uint8_t>(m_registers[c.value] >> 8);
        c.data[1] = static_cast<std::uint8_t>(m_registers[c.value] & 0xFF);
        c.replyLength = 2;
        return true;
    });
    const auto command = [this](std::uint8_t request, auto&& action) {
        OnCameraRequest(request, [this, action](VendorCall& c) {
            if (c.direction != Direction::Out) return false;
            action();
            UpdateStreaming();
            return true;
        });
    };
    command(0xA3, [this] { m_clockMHz = 24.0; });
    command(0xA4, [this] { m_clockMHz = 48.0; });
    command(0xA9, [this] { m_usbStreaming = true; });
    command(0xAA, [this] { m_usbStreaming = false; });
    command(0xAB, [this] { m_sixteenBit = false; });
    command(0xAC, [this] { m_sixteenBit = true; });
    command(0xAE, [this] { m_clockRunning = false; });
    command(0xAF, [this] { m_clockRunning = true; });
    // After the camera's 0xA9, which the controller passes on while the program runs.
    AddPart(m_controller);
}

void S035Camera::OnCameraRequest(std::uint8_t request, Handler handler) {
    OnRequest(request, [this, handler = std::move(handler)](VendorCall& c) {
        return m_controller.ProgramRunningLocked() && handler(c);
    });
}

void S035Camera::UpdateStreaming() {
    const bool on = m_usbStreaming && m_clockRunning;
    if (on != StreamingLocked()) SetStreaming(on);
}

void S035Camera::OnDeviceReset() {
    SimDevice::OnDeviceReset();
    m_usbStreaming = false;
    ++m_resets;
}

SensorWindow S035Camera::WindowLocked() const {
    SensorWindow w;
    w.width = std::clamp<int>(m_registers[kWindowWidth], 0, m_sensorWidth);
    w.height = std::clamp<int>(m_registers[kWindowHeight], 0, kSensorHeight);
    w.x = m_sensorWidth + 1 - m_registers[kColumnStart] - w.width;
    w.y = m_registers[kRowStart] - 4;
    return w;
}

Duration S035Camera::PeriodLocked() const {
    const SensorWindow w = WindowLocked();
    const int lines = std::max(w.height + kFrameExtraRows, m_registers[kExposureRows] + 1);
    const double us = double(lines) * (w.width + m_registers[kHorizontalBlank]) / m_clockMHz;
    return Duration{static_cast<std::int64_t>(std::llround(us * 1000.0))};
}

Duration S035Camera::FramePeriod() {
    return PeriodLocked();
}

std::size_t S035Camera::FrameBytes() {
    const SensorWindow w = WindowLocked();
    return std::size_t(w.width) * w.height * (m_sixteenBit ? 2 : 1);
}

void S035Camera::RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) {
    const SensorWindow window = WindowLocked();
    const std::size_t pixels = std::size_t(window.width) * window.height;
    if (pixels < 4 || frame.size() < pixels * (m_sixteenBit ? 2 : 1)) {
        std::fill(frame.begin(), frame.end(), std::uint8_t{0});
        return;
    }
    if (m_pixels.size() < pixels) m_pixels.resize(pixels);
    SensorExposure exposure;
    const SensorWindow w = window;
    exposure.exposureUs = std::llround(
        m_registers[kExposureRows] * double(w.width + m_registers[kHorizontalBlank]) / m_clockMHz);
    exposure.gain = m_registers[kAnalogGain];
    SensorScene& scene = m_scene ? *m_scene : m_greyCard;
    scene.RenderWindow(std::span(m_pixels.data(), pixels), window, exposure, sequence, time);
    if (m_sixteenBit) {
        for (std::size_t i = 0; i < pixels; ++i) frame[2 * i] = frame[2 * i + 1] = m_pixels[i];
    } else {
        std::memcpy(frame.data(), m_pixels.data(), pixels);
    }
    std::copy_n(kStartWord, 4, frame.begin());
    if (m_missingStartWords > 0) {
        --m_missingStartWords;
        frame[3] ^= 0x01;
    }
}

void S035Camera::SetScene(SensorScene* scene) {
    auto lock = Lock();
    m_scene = scene;
}

std::uint16_t S035Camera::Register(std::uint16_t reg) const {
    auto lock = Lock();
    return reg < m_registers.size() ? m_registers[reg] : 0;
}

SensorWindow S035Camera::Window() const {
    auto lock = Lock();
    return WindowLocked();
}

double S035Camera::ClockMHz() const {
    auto lock = Lock();
    return m_clockMHz;
}

Duration S035Camera::ProgrammedFramePeriod() const {
    auto lock = Lock();
    return PeriodLocked();
}

bool S035Camera::SixteenBit() const {
    auto lock = Lock();
    return m_sixteenBit;
}

bool S035Camera::SensorClockRunning() const {
    auto lock = Lock();
    return m_clockRunning;
}

void S035Camera::InjectMissingStartWords(int frames) {
    auto lock = Lock();
    m_missingStartWords = std::max(0, frames);
}

std::uint64_t S035Camera::Resets() const {
    auto lock = Lock();
    return m_resets;
}

}  // namespace simulator::usb
