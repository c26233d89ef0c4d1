/*
 * Simulates a camera in two variants: a USB2 one behind an FX2 controller that must run its
 * program, and a USB3 one with a flash part and extra requests. Vendor request 0xA6 writes a
 * register and 0xA7 reads one, both only while the sensor clock runs. No-data commands toggle host
 * streaming, bit depth, the sensor clock and, on USB2, the input clock. Streaming runs only while
 * the host flag, the clock and the stream-gate register all agree, and UpdateStreaming reconciles
 * this after each command and each gate write. Frames are rendered from a scene, or from a
 * built-in grey card, into the register window. Injected faults can change the frame size and
 * marker words, and start and end words are stamped over the pixel data.
 */
#include "simulator/usb/s120_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/usb/camera_products.h"

namespace simulator::usb {

namespace {

namespace product = platform::usb::product;

enum Register : std::uint16_t {
    kWindowStartRow = 0x3002,  // start row + 2
    kWindowStartColumn = 0x3004,
    kWindowEndRow = 0x3006,
    kWindowEndColumn = 0x3008,
    kFrameLength = 0x300A,
    kLineLength = 0x300C,
    kExposureRows = 0x3012,
    kStreamGate = 0x301A,
    kVtPixelDivider = 0x302A,
    kVtSystemDivider = 0x302C,
    kPreDivider = 0x302E,
    kMultiplier = 0x3030,
    kGreenGain = 0x3056,
    kGlobalGain = 0x305E,
    kAnalogGain = 0x30B0,
    kTemperature = 0x30B2,
    kTemperatureAt70 = 0x30C6,
    kTemperatureAt55 = 0x30C8,
};
constexpr std::uint16_t kStreaming = 0x10DC;
constexpr std::uint16_t kPllBypassBit = 0x4000;
constexpr int kExtraRows = 26;

constexpr std::uint8_t kStartWord[4] = {0x11, 0xAA, 0x00, 0xBB};
constexpr std::uint8_t kEndWord[4] = {0xBB, 0x00, 0xAA, 0x11};

bool Out(const VendorCall& call) {
    return call.direction == Direction::Out;
}

bool Usb3Product(std::uint16_t productId) {
    return productId == product::kS120MM_S || productId == product::kS120MC_S;
}

}  // namespace

S120Camera::S120Camera(DeviceInfo info, SensorScene* scene) : S120Camera(info, Options{}, scene) {}

// Power-on state: the whole sensor at 50 MHz from the 48 MHz input, not streaming.
S120Camera::S120Camera(DeviceInfo info, Options options, SensorScene* scene)
    : SimDevice(info),
      m_usb3(Usb3Product(info.productId)),
      m_greyCard(kSensorWidth, kSensorHeight),
      m_scene(scene) {
    SetFrameSource(this);
    // USB2 defaults to a 48 MHz input and can switch it with 0xA3 and 0xA4; USB3 stays at 24 MHz.
    m_inputClockMHz = m_usb3 ? 24.0 : 48.0;
    // A row start of 2 is sensor row 0. The PLL gives 48 x 25 / (3 x 1 x 8) = 50 MHz on USB2 and
    // 25 MHz on USB3. The gate value differs from kStreaming, so the camera does not stream at
    // power-on.
    for (auto [reg, value] : {std::pair<std::uint16_t, std::uint16_t>{kWindowStartRow, 2},
                              {kWindowEndRow, kSensorHeight + 1},
                              {kWindowEndColumn, kSensorWidth - 1},
                              {kFrameLength, kSensorHeight + kExtraRows},
                              {kLineLength, 1650},
                              {kExposureRows, 10},
                              {kStreamGate, 0x10D8},
                              {kVtSystemDivider, 1},
                              {kVtPixelDivider, 8},
                              {kPreDivider, 3},
                              {kMultiplier, 25},
                              {kAnalogGain, 0x1300},
                              {kTemperatureAt70, 420},
                              {kTemperatureAt55, 400},
                              {kTemperature, 360}})
        m_registers[reg] = value;

    OnCameraRequest(0xA6, [this](VendorCall& c) {
        if (!Out(c) || !m_clockRunning) return false;
        // The request's value is the register address and its index is the data.
        Write(c.value, c.index);
        return true;
    });
    OnCameraRequest(0xA7, [this](VendorCall& c) {
        // The reply is 2 bytes, high byte first.
        if (Out(c) || !m_clockRunning || c.data.size() < 2) return false;
        const std::uint16_t value = m_registers[c.value];
        c.data[0] = static_cast<std::uint8_t>(value >> 8);
        c.data[1] = static_cast<std::uint8_t>(value & 0xFF);
        c.replyLength = 2;
        return true;
    });
    // Wraps a no-data command: it accepts only host-to-device calls, then reconciles streaming
    // with the new flags.
    const auto command = [this](std::uint8_t request, auto&& action) {
        OnCameraRequest(request, [this, action](VendorCall& c) {
            if (!Out(c)) return false;
            action();
            UpdateStreaming();
            return true;
        });
    };
    command(0xA9, [this] { m_usbStreaming = true; });
    command(0xAA, [this] { m_usbStreaming = false; });
    command(0xAB, [this] { m_sixteenBit = false; });
    command(0xAC, [this] { m_sixteenBit = true; });
    command(0xAE, [this] { m_clockRunning = false; });
    command(0xAF, [this] { m_clockRunning = true; });
    // The USB3 variant returns here, so it has neither clock-select commands nor an FX2
    // controller.
    if (m_usb3) {
        OnRequest(0xAD, [](VendorCall& c) {
            if (Out(c) || c.data.size() < 2) return false;
            c.data[0] = 'V';
            c.data[1] = 1;
            c.replyLength = 2;
            return true;
        });
        OnRequest(0xB4, [this](VendorCall& c) {
            if (Out(c) || c.data.empty()) return false;
            c.data[0] = InfoLocked().usb3Host ? 1 : 0;
            c.replyLength = 1;
            return true;
        });
        OnRequest(0xB5, [this](VendorCall& c) {
            // Packs value into the high 16 bits and index into the low 16; value 1 and index 0x10
            // give 0x10010. Only host-to-device calls are accepted.
            return Out(c) && (m_transferUnits = std::uint32_t{c.value} << 16 | c.index, true);
        });
        m_flash.emplace();
        AddPart(*m_flash);
        return;
    }
    command(0xA3, [this] { m_inputClockMHz = 24.0; });
    command(0xA4, [this] { m_inputClockMHz = 48.0; });
    Fx2Controller::Options controller;
    // Only a programmed camera gets a boot image in the controller's EEPROM.
    if (options.programmed) controller.eeprom = Fx2Controller::CameraBootImage(info.productId);
    m_controller.emplace(std::move(controller));
    // After the camera's 0xA9, which the controller passes on while the program runs.
    AddPart(*m_controller);
}

void S120Camera::OnCameraRequest(std::uint8_t request, Handler handler) {
    OnRequest(request, [this, handler = std::move(handler)](VendorCall& c) {
        // Every camera request is refused while the FX2 program is not running; the USB3 variant
        // has no controller, so its requests always pass.
        return ProgramRuns() && handler(c);
    });
}

bool S120Camera::ProgramRuns() const {
    return !m_controller || m_controller->ProgramRunningLocked();
}

void S120Camera::Write(std::uint16_t reg, std::uint16_t value) {
    // The temperature sensor and its calibration are read only.
    if (reg == kTemperature || reg == kTemperatureAt70 || reg == kTemperatureAt55) return;
    m_registers[reg] = value;
    // A write to the stream gate reconciles streaming at once.
    if (reg == kStreamGate) UpdateStreaming();
}

bool S120Camera::CanStream() const {
    return m_usbStreaming && m_clockRunning && m_registers[kStreamGate] == kStreaming;
}

void S120Camera::UpdateStreaming() {
    // SetStreaming is called only when the desired state differs from the current one.
    if (CanStream() != StreamingLocked()) SetStreaming(CanStream());
}

void S120Camera::OnDeviceReset() {
    SimDevice::OnDeviceReset();
    // A reset clears only the host streaming flag; the clock, bit depth and registers keep their
    // values.
    m_usbStreaming = false;
    ++m_resets;
}

double S120Camera::ClockLocked() const {
    // With the bypass bit of the analog gain register set, the sensor runs at the input clock.
    if (m_registers[kAnalogGain] & kPllBypassBit) return m_inputClockMHz;
    const double dividers = double(m_registers[kPreDivider]) * m_registers[kVtSystemDivider] *
                            m_registers[kVtPixelDivider];
    // A zero divider falls back to the input clock rather than dividing by zero.
    if (dividers <= 0) return m_inputClockMHz;
    return m_inputClockMHz * m_registers[kMultiplier] / dividers;
}

Duration S120Camera::PeriodLocked() const {
    const double clock = ClockLocked();
    // With the power-on exposure of 10 rows, the frame length sets the line count, and at 50 MHz
    // each 1650-clock line takes 33 us.
    const int lines = std::max<int>(m_registers[kFrameLength], m_registers[kExposureRows] + 1);
    const double us =
        clock > 0 ? double(lines) * std::max<int>(1, m_registers[kLineLength]) / clock : 1e6;
    return Duration{static_cast<std::int64_t>(std::llround(us * 1000.0))};
}

Duration S120Camera::FramePeriod() {
    return PeriodLocked();
}

SensorWindow S120Camera::WindowLocked() const {
    SensorWindow w;
    w.y = m_registers[kWindowStartRow] - 2;
    w.x = m_registers[kWindowStartColumn];
    // Computed from the raw registers, then clamped, so an end before the start gives an empty
    // window.
    w.height = m_registers[kWindowEndRow] - m_registers[kWindowStartRow] + 1;
    w.width = m_registers[kWindowEndColumn] - m_registers[kWindowStartColumn] + 1;
    w.height = std::clamp(w.height, 0, kSensorHeight);
    w.width = std::clamp(w.width, 0, kSensorWidth);
    return w;
}

std::size_t S120Camera::CleanFrameBytes() const {
    const SensorWindow w = WindowLocked();
    return std::size_t(w.width) * w.height * (m_sixteenBit ? 2 : 1);
}

std::size_t S120Camera::FrameBytes() {
    const std::size_t clean = CleanFrameBytes();
    // The fault state gets the clean size and the bytes per row, with the height floored at 1.
    return m_faults.FrameBytes(clean, clean / std::max(1, WindowLocked().height));
}

void S120Camera::RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) {
    ++m_rendered;
    // An empty body returns with nothing rendered and the render still counted.
    const auto parts = m_faults.Split(frame, CleanFrameBytes());
    if (parts.body.empty()) return;
    const std::span<std::uint8_t> body = parts.body;

    const SensorWindow window = WindowLocked();
    const std::size_t pixels = std::size_t(window.width) * window.height;
    // The pixel buffer only grows and is reused between frames.
    if (m_pixels.size() < pixels) m_pixels.resize(pixels);
    SensorExposure exposure;
    const double clock = ClockLocked();
    // The exposure is rows x line length / clock; at power-on that is 10 x 1650 / 50 = 330 us.
    exposure.exposureUs =
        clock > 0
            ? std::llround(m_registers[kExposureRows] * double(m_registers[kLineLength]) / clock)
            : 0;
    // The global gain register is used when it is nonzero, and the green gain otherwise.
    exposure.gain = m_registers[m_registers[kGlobalGain] != 0 ? kGlobalGain : kGreenGain];
    SensorScene& scene = m_scene ? *m_scene : m_greyCard;
    scene.RenderWindow(std::span(m_pixels.data(), pixels), window, exposure, sequence, time);
    if (m_sixteenBit) {
        // The 12-bit sample level x 16 + level / 16: its upper 8 bits, then its lower 4.
        for (std::size_t i = 0; i < pixels; ++i) {
            body[2 * i] = m_pixels[i];
            body[2 * i + 1] = static_cast<std::uint8_t>(m_pixels[i] >> 4);
        }
    } else {
        std::memcpy(body.data(), m_pixels.data(), pixels);
    }
    // The start word overwrites the first 4 bytes of pixel data, and on USB3 the end word
    // overwrites the last 4.
    std::copy_n(kStartWord, 4, body.begin());
    if (m_usb3) std::copy_n(kEndWord, 4, body.end() - 4);
    // Flipping the low bit of a marker byte leaves the host a malformed start or end word.
    if (parts.fault == FrameFault::NoStartWord) body[3] ^= 0x01;
    if (parts.fault == FrameFault::NoEndWord) body[body.size() - 4] ^= 0x01;
    // The tail of the frame before ends, on USB3, with its end word.
    if (!parts.tail.empty() && m_usb3) std::copy_n(kEndWord, 4, parts.tail.end() - 4);
}

void S120Camera::SetScene(SensorScene* scene) {
    auto lock = Lock();
    m_scene = scene;
}

std::uint16_t S120Camera::Register(std::uint16_t reg) const {
    auto lock = Lock();
    return m_registers[reg];
}

SensorWindow S120Camera::Window() const {
    auto lock = Lock();
    return WindowLocked();
}

double S120Camera::ClockMHz() const {
    auto lock = Lock();
    return ClockLocked();
}

Duration S120Camera::ProgrammedFramePeriod() const {
    auto lock = Lock();
    return PeriodLocked();
}

bool S120Camera::SixteenBit() const {
    auto lock = Lock();
    return m_sixteenBit;
}

bool S120Camera::SensorClockRunning() const {
    auto lock = Lock();
    return m_clockRunning;
}

std::uint32_t S120Camera::TransferUnits() const {
    auto lock = Lock();
    return m_transferUnits;
}

void S120Camera::SetTemperatureReading(std::uint16_t reading) {
    auto lock = Lock();
    m_registers[kTemperature] = reading;
}

void S120Camera::SetCalibration(std::uint16_t at70, std::uint16_t at55) {
    auto lock = Lock();
    m_registers[kTemperatureAt70] = at70;
    m_registers[kTemperatureAt55] = at55;
}

void S120Camera::InjectFrameFaults(FrameFault fault, int frames) {
    auto lock = Lock();
    m_faults.Inject(fault, frames);
}

std::uint64_t S120Camera::FramesRendered() const {
    auto lock = Lock();
    return m_rendered;
}

std::uint64_t S120Camera::Resets() const {
    auto lock = Lock();
    return m_resets;
}

}  // namespace simulator::usb
