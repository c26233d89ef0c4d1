#pragma once
// The simulated S174 cameras: one 1936 x 1216 sensor behind an FPGA on USB3 (the shared parts:
// FpgaCamera), mono (0x174B, 0x174E "-A", 0x174F "-B") or colour in the RG phase (0x174A), and
// the cooled twins (0x174D, 0x174C) with the cooler board that answers their power and
// reading requests; their sensor's temperature is the board's.
//
// Register 0x20C is the hold; the standby registers 0x200 and 0x212 act at once. A line lasts
// HMAX (0x21A/0x21B) cycles of 74.25 MHz whatever the clock (0x221), and a frame VMAX
// (0x217/0x218) lines and 13.73 us. 16-bit samples while FPGA 10 is 1. In long-exposure mode
// (0x213 = 1) no frame comes by itself: the host stops the sensor clock (0xAE) for the
// exposure, and starting it again (0xAF) reads out one frame, the window's rows and 38 lines
// later. Unplugged and plugged in again it keeps its registers; the host starts the stream
// anew.
#include <cstdint>
#include <optional>

#include "simulator/usb/fpga_camera.h"

namespace simulator::usb {

class S174Camera : public FpgaCamera {
  public:
    static constexpr int kSensorWidth = 1936;
    static constexpr int kSensorHeight = 1216;

    // scene: borrowed, must outlive the device's stream; null: a flat grey card.
    explicit S174Camera(DeviceInfo info, SensorScene* scene = nullptr);

    int ClockKHz() const;
    bool LongExposureMode() const;
    bool Cooled() const { return m_cooler.has_value(); }
    // The cooler board now, on the bus clock (cooled twins only). A cooled twin's sensor
    // reports the board's temperature.
    double CoolerTemperature() const;
    int CoolerDrive() const;
    void SetCoolerTemperature(double celsius);
    void SetCoolerAmbient(double celsius);

  private:
    Duration Period() const override;
    bool SixteenBitLocked() const override;
    SensorExposure Exposure() const override;
    bool PeriodicFrames() const override;
    void SensorRegisterChanged(std::uint16_t reg) override;
    void ClockStarted() override;
    double LineUs() const;

    std::optional<CoolerPart> m_cooler;
};

}  // namespace simulator::usb
