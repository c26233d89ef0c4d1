#pragma once
// The bodies the FPGA-timed models (S185, S224, S178) share, on the family: the region and its
// modes, the bandwidth share as line length, the maximum frame rate, the white balance, the
// sensor's streaming start and stop with the FPGA's mode, the frame time and the host-timed
// long exposure of the worker, and InitCamera's set-up around the sensor clock's start. A
// model on it supplies its output modes, readout window, clocks, gain and exposure formula.
//
// FPGA register 1 holds the FPGA's updates: the writes of a window, a frame or line length or
// a white balance take effect together when it goes back to 0. FPGA register 0 is the FPGA's
// mode: streaming or stopped, each also in a long-exposure form; it is written when the worker
// starts and stops the sensor (and when it restarts a silent one), so a change of long-exposure
// mode during a capture reaches it at the next of these.
//
// Long exposures: from the design's threshold on the model is in long-exposure mode (sensor
// register 0 is told so) and each turn of the worker opens the FPGA's exposure gate (FPGA 11),
// sleeps the exposure and closes the gate, which makes the sensor read out its frame.
#include <cstdint>
#include <optional>

#include "core/CCameraCool.h"
#include "models/family/CFamilyModel.h"
#include "models/fpga_timed/FpgaTimedRules.h"

template <class Base>
class CFpgaTimedCamera : public CFamilyModel<Base> {
  public:
    // Checked, stored and centred (CFamilyOperations::StoreRegion), then programmed: start,
    // output mode, window, clock, line length and exposure.
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    // Under sensor binning only the flag is stored (the binned readout keeps its clock).
    bool SetHighSpeedMode(bool on) override;
    // False while the clock is below the design's lowest.
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    void SetRGBBalance(int red, int blue, bool autoWB) override;
    // Left as it is for long exposures.
    void CalcMaxFPS();

    // The model's own: output depth and readout mode, the readout window and delivered size,
    // the clock of the mode (nothing while the camera is not open).
    virtual void SetOutput16Bits(bool on) = 0;
    virtual bool Cam_SetResolution() = 0;
    virtual void SetCMOSClk() = 0;

    // The sensor's start (the table's rows, then the FPGA streaming) and standby (the FPGA
    // stopped, then the table's rows), in the FPGA's long-exposure form in long-exposure mode.
    // Exported; the worker runs the same.
    bool StartSensorStreaming();
    bool StopSensorStreaming();

  protected:
    CFpgaTimedCamera(const family::ModelTable& table, const fpga_timed::Rules& rules);

    // The design's set-up around the start of the sensor clock (0xAF, sent directly), the
    // FPGA's streaming set-up with unity white-balance gains, and the stored settings again.
    void InitSensor() override;
    void SensorStandby() override { StopSensorStreaming(); }
    void SensorStart() override { StartSensorStreaming(); }
    std::int64_t FrameTimeUs() override;
    std::optional<family::TurnWaits> LongExposurePass() override;

    // Where automatic bandwidth starts on the camera's host port.
    int AutoBandwidthStart() const;
    // Enters or leaves long-exposure mode for an exposure; true when it was left.
    bool FollowLongExposure(std::uint64_t exposureUs);
    // The frame length (FPGA, under its hold) and the shutter of 3 bytes at `shutterRegister`,
    // with the design's writes after it, under the register hold; the releasing write's result.
    bool WriteExposure(std::uint32_t frameLength, std::uint16_t shutterRegister,
                       std::uint32_t shutter);
    // The delivered frame's size: height into FPGA 8/9, width into FPGA 4/5.
    void WriteDeliveredSize();
    // Runs `writes` between FPGA 1 := 1 and FPGA 1 := 0.
    template <class Writes>
    void UnderFpgaHold(Writes&& writes) {
        this->WriteFPGAREG(kFpgaHold, 1);
        writes();
        this->WriteFPGAREG(kFpgaHold, 0);
    }
    void WriteFpgaBytes(std::uint16_t reg, std::uint32_t value, int bytes);

    static constexpr std::uint16_t kFpgaHold = 1;
    const fpga_timed::Rules& m_rules;
};

extern template class CFpgaTimedCamera<CCameraBase>;
extern template class CFpgaTimedCamera<CCameraCool>;
