#pragma once
// The colour camera of product ids 0x136A, 0x136C ("-A") and 0x136D ("-B"): its table
// (S136Table.h) and the formulas of its sensor.
//
// The clock follows the mode and the exposure: 148500 kHz in high-speed mode with 8-bit
// output, 74250 kHz otherwise, 37125 kHz in sensor binning and for exposures of 500 ms and
// more. The USB bandwidth share sets the line length (HMAX), the exposure the frame length
// (VMAX) and shutter (SHS1); the frame period is VMAX lines of HMAX cycles.
#include <cstdint>

#include "models/family/CFamilyModel.h"
#include "models/s136/S136Table.h"
#include "models/s136/S136Timing.h"

class CCameraS136 : public CFamilyModel<CCameraBase> {
  public:
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    bool SetHighSpeedMode(bool on) override;
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;

    // Programs the readout window and the delivered frame size (FPGA 4/5, 8/9).
    bool Cam_SetResolution();
    // The clock of the mode; nothing while the camera is not open.
    void SetCMOSClk();
    // A given clock; false while not open, and for a clock the timing cannot divide by (where
    // the documented one stores any: a divider 148500 / clock of 0 would divide by zero). The
    // exposure's registers follow it, the clock kept (SetExp would pick the mode's again).
    bool SetCMOSClk(int clockKHz);
    void SetOutput16Bits(bool on);
    void CalcMaxFPS();

  protected:
    // The factory passes no device handle.
    CCameraS136(const family::ModelTable& table, void* deviceHandle);

    void InitSensor() override;
    std::int64_t FrameTimeUs() override;
    void RewriteExposure() override { WriteExposure(); }

  private:
    // VMAX and SHS1 of the stored exposure at the current clock and line.
    bool WriteExposure();
    // Stores a clock and its line-length floor, writing the slow-clock register when the slow
    // clock is left.
    void ApplyClock(const s136::ClockSetting& clock);
};

using CCameraS136MC = CModelCamera<CCameraS136, s136::kTable>;
