/*
 * Simulates a USB 2 camera behind an FX2 controller. Vendor requests reach the camera only while
 * the controller's program runs. They toggle clock speed, bit depth, the sensor clock and host
 * streaming, or read and write a flat register file. Frames flow only while the host has asked for
 * them and the sensor clock runs. Each frame renders the window through the scene or a grey card,
 * widens it to 16 bits by repeating each byte, and stamps a four-byte start word, which can be
 * corrupted on purpose for a set number of frames.
 */
#include "simulator/usb/early_usb2_camera.h"

#include <algorithm>
#include <cstring>

namespace simulator::usb {

namespace {

constexpr std::uint8_t kStartWord[4] = {0x11, 0xAA, 0x00, 0xBB};

// An unprogrammed camera keeps the default controller options, so no boot image is set in its
// EEPROM.
Fx2Controller::Options ControllerOf(std::uint16_t productId, bool programmed) {
    Fx2Controller::Options options;
    if (programmed) options.eeprom = Fx2Controller::CameraBootImage(productId);
    return options;
}

}  // namespace

EarlyUsb2Camera::EarlyUsb2Camera(DeviceInfo info, Sensor sensor, bool programmed,
                                 SensorScene* scene)
    : SimDevice(info),
      m_registers(sensor.registerCount, 0),
      m_sensor(sensor),
      m_controller(ControllerOf(info.productId, programmed)),
      m_greyCard(sensor.width, sensor.height),
      m_scene(scene) {
    SetFrameSource(this);
    OnCameraRequest(0xA6, [this](VendorCall& c) {
        // A write needs an OUT request, a running sensor clock and a register number in range. The
        // value field names the register and the index field carries the data.
        if (c.direction != Direction::Out || !m_clockRunning || c.value >= m_registers.size())
            return false;
        WriteLocked(c.value, c.index);
        return true;
    });
    OnCameraRequest(0xA7, [this](VendorCall& c) {
        // Any request that is not OUT is treated as a read. It replies with the register high byte
        // first, so 0x1234 goes out as 0x12 then 0x34.
        if (c.direction == Direction::Out || !m_clockRunning || c.data.size() < 2 ||
            c.value >= m_registers.size())
            return false;
        const std::uint16_t value = ReadLocked(c.value);
        c.data[0] = static_cast<std::uint8_t>(value >> 8);
        c.data[1] = static_cast<std::uint8_t>(value & 0xFF);
        c.replyLength = 2;
        return true;
    });
    // Command requests carry no data. An OUT call runs its action and then re-checks streaming, so
    // 0xAE stops frames even while the host still wants them.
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

void EarlyUsb2Camera::OnCameraRequest(std::uint8_t request, Handler handler) {
    OnRequest(request, [this, handler = std::move(handler)](VendorCall& c) {
        // A camera handler runs only while the controller program is running. Otherwise the
        // request fails without reaching it.
        return m_controller.ProgramRunningLocked() && handler(c);
    });
}

void EarlyUsb2Camera::UpdateStreaming() {
    const bool on = m_usbStreaming && m_clockRunning;
    // SetStreaming is called only on a change of state.
    if (on != StreamingLocked()) SetStreaming(on);
}

void EarlyUsb2Camera::OnDeviceReset() {
    SimDevice::OnDeviceReset();
    // A reset clears only the host's streaming flag. The clock flags, bit depth and registers
    // survive it.
    m_usbStreaming = false;
    ++m_resets;
}

std::size_t EarlyUsb2Camera::FrameBytes() {
    const SensorWindow w = WindowLocked();
    // For example, a 640 x 480 window in 16-bit mode needs 614400 bytes.
    return std::size_t(w.width) * w.height * (m_sixteenBit ? 2 : 1);
}

void EarlyUsb2Camera::RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence,
                                  Time time) {
    const SensorWindow window = WindowLocked();
    const std::size_t pixels = std::size_t(window.width) * window.height;
    // Fewer than 4 pixels cannot hold the start word, and a buffer smaller than the window cannot
    // hold the pixels. Both cases give an all-zero frame.
    if (pixels < 4 || frame.size() < pixels * (m_sixteenBit ? 2 : 1)) {
        std::fill(frame.begin(), frame.end(), std::uint8_t{0});
        return;
    }
    if (m_pixels.size() < pixels) m_pixels.resize(pixels);
    const Duration period = PeriodLocked();
    SensorExposure exposure;
    // The exposure is the whole programmed frame period in microseconds. The gain comes from the
    // register the sensor description names.
    exposure.exposureUs = std::chrono::duration_cast<std::chrono::microseconds>(period).count();
    exposure.gain = m_registers[m_sensor.gainRegister];
    SensorScene& scene = m_scene ? *m_scene : m_greyCard;
    scene.RenderWindow(std::span(m_pixels.data(), pixels), window, exposure, sequence, time);
    if (m_sixteenBit) {
        // level x 257: both bytes are the level, whichever comes first.
        for (std::size_t i = 0; i < pixels; ++i) frame[2 * i] = frame[2 * i + 1] = m_pixels[i];
    } else {
        std::memcpy(frame.data(), m_pixels.data(), pixels);
    }
    // The start word overwrites the first four bytes of pixel data.
    std::copy_n(kStartWord, 4, frame.begin());
    if (m_missingStartWords > 0) {
        --m_missingStartWords;
        // One bit of the last start-word byte is flipped on each of the injected frames, until the
        // count runs out.
        frame[3] ^= 0x01;
    }
}

void EarlyUsb2Camera::SetScene(SensorScene* scene) {
    auto lock = Lock();
    m_scene = scene;
}

std::uint16_t EarlyUsb2Camera::Register(std::uint16_t reg) const {
    auto lock = Lock();
    return reg < m_registers.size() ? m_registers[reg] : 0;
}

SensorWindow EarlyUsb2Camera::Window() const {
    auto lock = Lock();
    return WindowLocked();
}

double EarlyUsb2Camera::ClockMHz() const {
    auto lock = Lock();
    return m_clockMHz;
}

Duration EarlyUsb2Camera::ProgrammedFramePeriod() const {
    auto lock = Lock();
    return PeriodLocked();
}

bool EarlyUsb2Camera::SixteenBit() const {
    auto lock = Lock();
    return m_sixteenBit;
}

bool EarlyUsb2Camera::SensorClockRunning() const {
    auto lock = Lock();
    return m_clockRunning;
}

void EarlyUsb2Camera::InjectMissingStartWords(int frames) {
    auto lock = Lock();
    // A negative count is stored as zero, which turns the fault off.
    m_missingStartWords = std::max(0, frames);
}

std::uint64_t EarlyUsb2Camera::Resets() const {
    auto lock = Lock();
    return m_resets;
}

}  // namespace simulator::usb
