#pragma once
// The simulated S130MM camera (0x130A, 1280 x 1024 mono) on the early USB2 camera's shared part
// (early_usb2_camera.h). Its controller starts without a program unless told otherwise: it
// reports version 0 until the host loads one.
//
// The window: start row 0x01 - 12, start column 0x02 - 20, height 0x03 + 1, width 0x04 + 1. A
// frame is the longer of the window's rows and 32 lines and the shutter's 0x09 rows and one,
// each line the window's width and 244 clocks. 16-bit samples come most significant byte
// first. The black level: while 0x62 is 0x1498 the sensor calibrates, and the offsets
// 0x60, 0x61, 0x63, 0x64 read back what it measured (SetMeasuredOffsets); with 0x0499 they are
// what the host wrote. The power-on clock is 48 MHz.
#include <array>
#include <cstdint>

#include "simulator/usb/early_usb2_camera.h"

namespace simulator::usb {

class S130Camera : public EarlyUsb2Camera {
  public:
    struct Options {
        bool programmed = false;
    };
    explicit S130Camera(DeviceInfo info, SensorScene* scene = nullptr);
    S130Camera(DeviceInfo info, Options options, SensorScene* scene = nullptr);

    // The offsets the calibration finds (EE, OO, EO, OE).
    void SetMeasuredOffsets(std::array<std::int16_t, 4> offsets);

  private:
    SensorWindow WindowLocked() const override;
    Duration PeriodLocked() const override;
    void WriteLocked(std::uint16_t reg, std::uint16_t value) override;
    void ShowMeasuredOffsets();

    std::array<std::int16_t, 4> m_measured{};
};

}  // namespace simulator::usb
