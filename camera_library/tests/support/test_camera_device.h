#pragma once
// The simulated device behind the test camera model: it answers every request of the
// camera transport from register files of its own, and streams frames whose size the FPGA
// registers program (width in 4/5, height in 8/9, 16-bit samples while FPGA 1 is 5). It has
// the SPI flash (with the GPIF bus) and the guide port of a USB3 camera.
//
// Frame n: sample (x, y) = Sample(n, x, y); 16-bit frames carry it in the high byte of each
// little-endian sample. With the dark scene on, the sensor is covered: sample (x, y) of the
// region is DarkSample at its sensor position (start position in sensor bytes 0x10-0x13) for
// the exposure in sensor registers 0x22 (low) and 0x23 (high).
#include <array>
#include <cstdint>
#include <vector>

#include "simulator/usb/guide_port.h"
#include "simulator/usb/sim_device.h"
#include "simulator/usb/spi_flash.h"

class TestCameraDevice : public simulator::usb::SimDevice, private simulator::usb::FrameSource {
  public:
    explicit TestCameraDevice(simulator::usb::DeviceInfo info,
                              simulator::usb::Duration framePeriod = std::chrono::milliseconds(2));

    static constexpr std::uint8_t Sample(std::uint64_t frame, int x, int y) {
        return static_cast<std::uint8_t>(x + 3 * y + 7 * frame);
    }
    // A dark frame: level 10, and one pixel in about 16 leaks charge at its own rate, so the
    // number of hot pixels grows with the exposure.
    static std::uint8_t DarkSample(int sensorX, int sensorY, std::uint32_t exposureUs);

    simulator::usb::SpiFlash& Flash() { return m_flash; }
    simulator::usb::GuidePort& Guide() { return m_guide; }
    void SetDarkScene(bool on);

    std::uint16_t SensorRegister(std::uint16_t reg) const;
    std::uint8_t SensorByte(std::uint16_t reg) const;
    std::uint8_t FpgaRegister(std::uint16_t reg) const;
    void SetSensorRegister(std::uint16_t reg, std::uint16_t value);
    void SetSensorByte(std::uint16_t reg, std::uint8_t value);
    void SetFpgaRegister(std::uint16_t reg, std::uint8_t value);
    // The reply to the firmware-version request.
    void SetFirmwareReply(std::vector<std::uint8_t> reply);
    void SetUsb3HostReply(std::uint8_t reply);
    void SetFramePeriod(simulator::usb::Duration period);
    bool SensorClockRunning() const;
    std::uint32_t TransferUnits() const;

  private:
    simulator::usb::Duration FramePeriod() override;
    std::size_t FrameBytes() override;
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence,
                     simulator::usb::Time time) override;
    int Width() const;
    int Height() const;
    bool SixteenBit() const;

    std::vector<std::uint16_t> m_sensor = std::vector<std::uint16_t>(65536, 0);
    std::vector<std::uint8_t> m_sensorBytes = std::vector<std::uint8_t>(65536, 0);
    std::array<std::uint8_t, 256> m_fpga{};
    std::vector<std::uint8_t> m_firmwareReply{'V', 7};
    std::uint8_t m_usb3HostReply = 1;
    bool m_clockRunning = true;
    bool m_darkScene = false;
    std::uint32_t m_transferUnits = 0;
    simulator::usb::Duration m_framePeriod;
    simulator::usb::SpiFlash m_flash;
    simulator::usb::GuidePort m_guide;
};
