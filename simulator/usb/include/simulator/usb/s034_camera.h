#pragma once
// The simulated S034MC camera (0x034A-0x034C, 728 x 512 colour) on the early USB2 camera's
// shared part (early_usb2_camera.h). Its controller starts without a program unless told
// otherwise: it reports version 0 until the host loads one.
//
// The sensor's host-command interface: a command written into 0x0040 reads back with bit 15
// set (the command code below it) for `busyReads` reads, then as its result code (0 success).
// Command 0x8100 sets the state named by the high byte of 0xFC00, 0x8101 puts the state into
// that byte. Setting state 0x28 starts a configuration change: the next `configBusyPolls`
// state reads answer 9 (busy), then the sensor is in its configured state (0x31, streaming).
// Other commands succeed. Request 0xB6 writes an 8-bit variable (the value's low byte).
//
// The window: start row 0x3002, start column 0x3004, end row 0x3006, end column 0x3008. A
// frame is the longer of the frame length 0x300A and the exposure's 0x3012 rows and one, each
// line 0x300C clocks. 16-bit samples come most significant byte first. The power-on clock is
// 48 MHz.
#include <cstdint>
#include <vector>

#include "simulator/usb/early_usb2_camera.h"

namespace simulator::usb {

class S034Camera : public EarlyUsb2Camera {
  public:
    static constexpr std::uint8_t kPowerOnState = 0x40;
    static constexpr std::uint8_t kStreamingState = 0x31;
    struct Options {
        bool programmed = false;
        int busyReads = 2;
        int configBusyPolls = 2;
    };
    explicit S034Camera(DeviceInfo info, SensorScene* scene = nullptr);
    S034Camera(DeviceInfo info, Options options, SensorScene* scene = nullptr);

    // The commands the host issued, in order.
    std::vector<std::uint16_t> IssuedCommands() const;
    // Reads of the command register that found it busy.
    std::uint64_t BusyReads() const;
    std::uint8_t State() const;
    // From now on commands never finish (bit 15 stays set).
    void SetCommandsHang(bool hang);
    // The state a configuration change ends in.
    void SetConfiguredState(std::uint8_t state);

  private:
    SensorWindow WindowLocked() const override;
    Duration PeriodLocked() const override;
    void WriteLocked(std::uint16_t reg, std::uint16_t value) override;
    std::uint16_t ReadLocked(std::uint16_t reg) override;
    std::uint16_t Execute(std::uint16_t command);

    const Options m_options;
    std::vector<std::uint16_t> m_issued;
    std::uint16_t m_command = 0;
    int m_busyLeft = 0;
    bool m_finished = true;
    bool m_hang = false;
    std::uint64_t m_busyReads = 0;
    std::uint8_t m_state = kPowerOnState;
    std::uint8_t m_configuredState = kStreamingState;
    int m_configPollsLeft = 0;
    bool m_changingConfig = false;
};

}  // namespace simulator::usb
