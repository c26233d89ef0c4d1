#pragma once
// The simulated cameras of the S071 family, cooled colour cameras behind an FPGA on USB3 (the
// shared parts: FpgaCamera) with the cooler board that answers their power and reading
// requests: the S071 (0x071A, 4944 x 3284), the S128 (0x128A, 6036 x 4032) and the S094
// (0x094A, 7380 x 4928).
//
// The sensor has no register hold. Its mode register 0x0200 is 1 in standby; any value with
// bit 2 set streams, the product's own bin-3 value (S071 0x74, S128 0x24, S094 0x54) binning
// 3 x 3 by colour; reading register 0x8200 answers with the mode. The window is split: the
// sensor holds the start row (0x0208/0x0209, less the product's offset), the FPGA the start
// column (FPGA 2/3, less its offset; in bin 3 a third of the column) and the delivered size
// (4/5, 8/9). The FPGA holds the line length HMAX (19/20) and frame length VMAX (16-18); a
// line lasts HMAX cycles of 20.25 MHz, a frame VMAX lines; the shutter SHS is 0x0206/0x0207.
// 16-bit samples while bit 4 of FPGA 10 is set.
//
// FPGA 0 streams at 0x21; at 0xA1 (long-exposure mode) no frame comes by itself: the host
// opens the gate (FPGA 11 := 1), holds the sensor (bit 1 of 0x0200) and releases it, and
// closing the gate reads out one frame, exposed from the gate's opening to the release, the
// delivered rows and the sensor's own lines later. Any other FPGA mode stops the stream.
#include <cstdint>

#include "simulator/usb/cooler_part.h"
#include "simulator/usb/fpga_camera.h"

namespace simulator::usb {

class S071Camera : public FpgaCamera {
  public:
    // What the three products differ in.
    struct Product {
        std::uint16_t productId;
        int width, height;
        int startRowOffset, startRowOffsetBin3;
        int startColumnOffset, startColumnOffsetBin3;
        std::uint8_t streamingBin3;
        int frameExtraLines;      // read-out lines beyond the delivered rows
        std::uint16_t greenGain;  // 2 bytes
    };
    // The product of a product id (the S071's for an unknown one).
    static const Product& ProductOf(std::uint16_t productId);

    // scene: borrowed, must outlive the device's stream; null: a flat grey card.
    explicit S071Camera(DeviceInfo info, SensorScene* scene = nullptr);

    bool LongExposureMode() const;
    bool GateOpen() const;
    // The exposure of the last frame read out through the gate.
    Duration GatedExposure() const;
    int SensorBinNow() const;
    CoolerPart& Cooler() { return m_cooler; }

  private:
    Duration Period() const override;
    bool SixteenBitLocked() const override;
    SensorExposure Exposure() const override;
    int SensorBin() const override;
    bool SensorAwake() const override;
    SensorWindow ActiveWindow() const override;
    std::uint8_t ReadSensorLocked(std::uint16_t reg) const override;
    bool PeriodicFrames() const override;
    void SensorRegisterChanged(std::uint16_t reg) override;
    void FpgaRegisterChanged(std::uint16_t reg, std::uint8_t before) override;
    double LineUs() const;
    bool Bin3() const;

    const Product& m_product;
    CoolerPart m_cooler;
    // The gate of a host-timed exposure: when it opened, whether the sensor is held, when the
    // hold was released.
    bool m_gateOpen = false;
    Time m_gateOpened{};
    bool m_held = false;
    bool m_released = false;
    Time m_releasedAt{};
    Duration m_gatedExposure{};
};

}  // namespace simulator::usb
