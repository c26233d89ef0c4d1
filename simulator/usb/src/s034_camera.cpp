/*
 * Simulates an early USB2 camera with 16-bit register addresses, whose command register models a
 * host command that completes later. Writing the command register records the command and leaves
 * it pending. Reads of that register return the busy value for a configured number of reads, or
 * indefinitely while hung. The read after that executes the command, and the result code replaces
 * the register. A set-state command into the change-config state makes later get-state commands
 * report busy for a configured number of polls before the configured state takes effect. The
 * window and frame period come from the window, frame length, line length and exposure registers
 * at 48 MHz.
 */
#include "simulator/usb/s034_camera.h"

#include <algorithm>
#include <cmath>

namespace simulator::usb {

namespace {

enum Register : std::uint16_t {
    kCommand = 0x0040,
    kWindowStartRow = 0x3002,
    kWindowStartColumn = 0x3004,
    kWindowEndRow = 0x3006,
    kWindowEndColumn = 0x3008,
    kFrameLength = 0x300A,
    kLineLength = 0x300C,
    kExposureRows = 0x3012,
    kGreenRedGain = 0x3056,
    kCommandParameter = 0xFC00,
};
constexpr std::uint16_t kBusy = 0x8000;
constexpr std::uint16_t kSetState = 0x8100;
constexpr std::uint16_t kGetState = 0x8101;
constexpr std::uint8_t kChangeConfigState = 0x28;
constexpr std::uint16_t kResultOk = 0;
constexpr std::uint16_t kResultBusy = 9;
constexpr int kSensorWidth = 728;
constexpr int kSensorHeight = 512;
constexpr std::uint8_t kWriteVariable = 0xB6;

}  // namespace

S034Camera::S034Camera(DeviceInfo info, SensorScene* scene) : S034Camera(info, Options{}, scene) {}

// Power-on state: the whole sensor at 48 MHz, not streaming.
S034Camera::S034Camera(DeviceInfo info, Options options, SensorScene* scene)
    : EarlyUsb2Camera(info, {kSensorWidth, kSensorHeight, kGreenRedGain, true, 0x10000},
                      options.programmed, scene),
      m_options(options) {
    m_clockMHz = 48.0;
    m_registers[kWindowEndRow] = kSensorHeight - 1;
    m_registers[kWindowEndColumn] = kSensorWidth - 1;
    m_registers[kFrameLength] = kSensorHeight + 29;
    m_registers[kLineLength] = 469;
    m_registers[kExposureRows] = 500;
    // Only the low byte of the index is stored, at the register addressed by the value, and the
    // request is refused while the sensor clock is stopped.
    OnCameraRequest(kWriteVariable, [this](VendorCall& c) {
        if (c.direction != Direction::Out || !ClockRunningLocked()) return false;
        m_registers[c.value] = c.index & 0xFF;
        return true;
    });
}

void S034Camera::WriteLocked(std::uint16_t reg, std::uint16_t value) {
    m_registers[reg] = value;
    if (reg != kCommand) return;
    // Every command is kept in issue order for IssuedCommands.
    m_issued.push_back(value);
    m_command = value;
    m_busyLeft = m_options.busyReads;
    m_finished = false;
    // Until the command completes, reads of the command register return the command ORed with the
    // busy bit.
    m_registers[kCommand] = static_cast<std::uint16_t>(kBusy | value);
}

std::uint16_t S034Camera::ReadLocked(std::uint16_t reg) {
    if (reg != kCommand || m_finished) return m_registers[reg];
    // With busyReads 2, the first two reads return the busy value and the third executes. While
    // hung, reads never execute, but the countdown still runs down.
    if (m_hang || m_busyLeft > 0) {
        if (m_busyLeft > 0) --m_busyLeft;
        ++m_busyReads;
        return m_registers[kCommand];
    }
    m_finished = true;
    // m_finished makes later reads return this result without executing the command again.
    m_registers[kCommand] = Execute(m_command);
    return m_registers[kCommand];
}

std::uint16_t S034Camera::Execute(std::uint16_t command) {
    if (command == kSetState) {
        const auto state = static_cast<std::uint8_t>(m_registers[kCommandParameter] >> 8);
        // The change-config state is not stored at once. After configBusyPolls get-state commands
        // have returned busy, the next one installs m_configuredState. With 1 poll, the first
        // get-state returns 9 and the second returns 0 with the new state.
        if (state == kChangeConfigState) {
            m_changingConfig = true;
            m_configPollsLeft = m_options.configBusyPolls;
        } else {
            m_state = state;
        }
        return kResultOk;
    }
    if (command == kGetState) {
        if (m_changingConfig) {
            if (m_configPollsLeft > 0) {
                --m_configPollsLeft;
                return kResultBusy;
            }
            m_changingConfig = false;
            m_state = m_configuredState;
        }
        // A busy get-state returns early and leaves the parameter register unchanged; on success
        // the state goes into its high byte.
        m_registers[kCommandParameter] = static_cast<std::uint16_t>(m_state << 8);
    }
    // Any other command succeeds without effect.
    return kResultOk;
}

std::vector<std::uint16_t> S034Camera::IssuedCommands() const {
    auto lock = Lock();
    return m_issued;
}

std::uint64_t S034Camera::BusyReads() const {
    auto lock = Lock();
    return m_busyReads;
}

std::uint8_t S034Camera::State() const {
    auto lock = Lock();
    return m_state;
}

void S034Camera::SetCommandsHang(bool hang) {
    auto lock = Lock();
    m_hang = hang;
}

void S034Camera::SetConfiguredState(std::uint8_t state) {
    auto lock = Lock();
    m_configuredState = state;
}

SensorWindow S034Camera::WindowLocked() const {
    SensorWindow w;
    w.y = m_registers[kWindowStartRow];
    w.x = m_registers[kWindowStartColumn];
    // The size is end minus start plus 1, computed in int and clamped, so an end before the start
    // gives 0 rows.
    w.height = std::clamp<int>(m_registers[kWindowEndRow] - w.y + 1, 0, kSensorHeight);
    w.width = std::clamp<int>(m_registers[kWindowEndColumn] - w.x + 1, 0, kSensorWidth);
    return w;
}

Duration S034Camera::PeriodLocked() const {
    // A frame lasts at least the exposure rows plus one. At power-on this is max(541, 501) lines
    // of 469 clocks at 48 MHz, about 5286.02 us, which rounds to 5286021 ns.
    const int lines = std::max<int>(m_registers[kFrameLength], m_registers[kExposureRows] + 1);
    const double us = double(lines) * std::max<int>(m_registers[kLineLength], 1) / m_clockMHz;
    return Duration{static_cast<std::int64_t>(std::llround(us * 1000.0))};
}

}  // namespace simulator::usb
