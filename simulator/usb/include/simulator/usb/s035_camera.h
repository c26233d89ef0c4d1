#pragma once
// The simulated S030 (0x030A, 640 x 480) and S035 (0x035A-0x035F, 752 x 480) cameras, on the
// early USB2 camera's shared part (early_usb2_camera.h), their controller programmed.
//
// The window: row start 0x02 - 4, height 0x03, width 0x04; the column register 0x01 counts
// from the sensor's far side (the start column is the sensor width + 1 - 0x01 - the window's
// width). A line is the window's width and the blanking 0x05, a frame the longer of the
// window's rows and 45 lines and the exposure's 0x0B rows and one. 16-bit samples come least
// significant byte first. The power-on clock is 24 MHz.
#include "simulator/usb/early_usb2_camera.h"

namespace simulator::usb {

class S035Camera : public EarlyUsb2Camera {
  public:
    static constexpr int kSensorHeight = 480;
    explicit S035Camera(DeviceInfo info, SensorScene* scene = nullptr);
    int SensorWidth() const { return m_sensorWidth; }

  private:
    SensorWindow WindowLocked() const override;
    Duration PeriodLocked() const override;

    const int m_sensorWidth;
};

}  // namespace simulator::usb
