#pragma once
// The colour camera of product ids 0x136A, 0x136C ("-A") and 0x136D ("-B"): a 1944 x 1224
// sensor in the GB phase behind an FPGA that frames its data, on USB3.
//
// The clock follows the mode and the exposure: 148500 kHz in high-speed mode with 8-bit
// output, 74250 kHz otherwise, 37125 kHz in sensor binning and for exposures of 500 ms and
// more. The USB bandwidth share sets the line length (HMAX), the exposure the frame length
// (VMAX) and shutter (SHS1); the frame period is VMAX lines of HMAX cycles.
#include <cstdint>

#include "models/s136/S136Timing.h"
#include "models/usb3/CUsb3FpgaCamera.h"

class CCameraS136MC final : public CUsb3FpgaCamera<CCameraBase> {
  public:
    static constexpr int kMaxWidth = 1944;
    static constexpr int kMaxHeight = 1224;

    // The factory passes no device handle.
    explicit CCameraS136MC(void* deviceHandle);
    ~CCameraS136MC() override;

    bool InitCamera() override;
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    bool SetHighSpeedMode(bool on) override;
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;

    // Programs the readout window and the delivered frame size (FPGA 4/5, 8/9).
    bool Cam_SetResolution();
    // The clock of the mode; nothing while the camera is not open.
    void SetCMOSClk();
    // A given clock; false while not open, and for a clock the timing cannot divide by.
    bool SetCMOSClk(int clockKHz);
    void SetOutput16Bits(bool on);
    void CalcMaxFPS();
    bool StartSensorStreaming();
    bool StopSensorStreaming();

    // The model-class values, per camera (for tests and diagnostics).
    int MinLineLength() { return m_family.Values().minLineLength; }
    int BandwidthScale() { return m_family.Values().bandwidthScale; }

  private:
    // The capture worker's steps.
    void SensorStandby() override;
    void SensorStart() override;
    std::int64_t FrameTimeUs() override;
    std::int64_t FrameBytes() override;

    // Stores a clock and its line-length floor, writing the slow-clock register when the slow
    // clock is left.
    void ApplyClock(const s136::ClockSetting& clock);
};
