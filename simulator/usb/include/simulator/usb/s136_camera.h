#pragma once
// The simulated S136 colour camera (product ids 0x136A, 0x136C "-A", 0x136D "-B"): a 1944 x 1224
// sensor in the GB phase behind an FPGA, on USB3 (the shared parts: FpgaCamera).
//
// Register 0x3001 is the hold; the standby registers 0x3000 and 0x3002 act at once. 16-bit
// samples while FPGA 1 is 5; in sensor binning (0x3006 = 0x22) a window twice the delivered
// size is binned 2 x 2 by colour. One frame takes VMAX lines of HMAX cycles at the clock the
// registers select (0x3009, the slow clock by 0x305D), on the bus clock.
#include <cstdint>

#include "simulator/usb/fpga_camera.h"

namespace simulator::usb {

class S136Camera : public FpgaCamera {
  public:
    static constexpr int kSensorWidth = 1944;
    static constexpr int kSensorHeight = 1224;
    static constexpr std::uint16_t kHoldRegister = 0x3001;

    // scene: borrowed, must outlive the device's stream; null: a flat grey card.
    explicit S136Camera(DeviceInfo info, SensorScene* scene = nullptr);

    int ClockKHz() const;

  private:
    Duration Period() const override;
    bool SixteenBitLocked() const override;
    SensorExposure Exposure() const override;
    bool SensorBinning() const override;
    int Clock() const;
};

}  // namespace simulator::usb
