#pragma once
// The simulated cameras of the FPGA-timed design (the shared parts: FpgaCamera), in three
// sensor designs chosen by product id:
// - S185: 1944 x 1224 (0x185A, the cooled 0x185B);
// - S224: 1304 x 976 (0x224A, the cooled 0x224B, 0x226A, 0x290A);
// - S178: 3096 x 2080 (0x178A, the cooled 0x178B).
// A cooled twin answers its cooler's requests from a cooler board, and its sensor reports the
// board's temperature.
//
// The line length HMAX (FPGA 19/20) and the frame length VMAX (FPGA 16-18) are FPGA registers:
// a frame takes VMAX lines of HMAX cycles of the sensor clock, which the clock register selects
// (S185 and S224: 0x3009, whose fast setting is the slow clock in sensor binning; S178:
// 0x3101). Sensor binning is a readout mode (S185, S224: 0x3006 = 0x22; S178: 0x300E = 0x23).
// The sensor's standby is 0x3000 (0: runs), acting at once; the register hold is 0x3001 (S178:
// 0x3007). 16-bit samples while FPGA 10 is 0x11.
//
// FPGA 0 is the FPGA's mode: frames flow by themselves only while it is 0x21 (streaming); in
// its long-exposure form 0xE1 none come by themselves. FPGA 11 is the exposure gate: while it
// is 1 no frame is read out, and going from 1 back to 0 reads out one frame, the window's rows
// and the design's extra lines later (21, 18 or 29), after which the stream rests until the
// host's next step. Sensor register 0 is written with the mode by the host and means nothing
// to this sensor.
#include <cstdint>
#include <optional>
#include <span>

#include "simulator/usb/fpga_camera.h"

namespace simulator::usb {

class FpgaTimedCamera : public FpgaCamera {
  public:
    // One setting of the clock register and the clock it selects (in sensor binning the
    // binned one, where that is not 0).
    struct ClockSetting {
        std::uint8_t mode;
        int kHz;
        int binnedKHz = 0;
    };
    struct Design {
        FpgaCamera::Sensor sensor;
        std::uint16_t clockRegister;
        std::span<const ClockSetting> clocks;  // the first is the clock of an unknown setting
        std::uint16_t binningRegister;
        std::uint8_t binningMode;
        std::uint16_t shutter;  // 3 bytes
        int shutterLinesLost;   // the exposed lines are VMAX - shutter - this
        std::uint16_t gain;
        int gainBytes;
        int gainStep;             // the gain register counts steps of this
        std::uint16_t gainRange;  // 0: none; else its value adds to the gain
        int extraLines;
    };
    static const Design& DesignOf(std::uint16_t productId);

    // scene: borrowed, must outlive the device's stream; null: a flat grey card.
    explicit FpgaTimedCamera(DeviceInfo info, SensorScene* scene = nullptr);

    const Design& SensorDesign() const { return m_design; }
    int ClockKHz() const;
    // FPGA 0 in its long-exposure form.
    bool LongExposureMode() const;
    bool ExposureGateOpen() const;
    // The cooler board (cooled twins only; null otherwise).
    CoolerPart* Cooler() { return m_cooler ? &*m_cooler : nullptr; }

  private:
    Duration Period() const override;
    bool SixteenBitLocked() const override;
    SensorExposure Exposure() const override;
    bool SensorBinning() const override;
    bool PeriodicFrames() const override;
    void FpgaRegisterChanged(std::uint16_t reg, std::uint8_t before) override;
    int ClockLocked() const;
    double LineUs() const;

    const Design& m_design;
    std::optional<CoolerPart> m_cooler;
};

}  // namespace simulator::usb
