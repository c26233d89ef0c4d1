#pragma once
// The four 120-sensor model classes: one sensor's formulas (CCameraS120) under the four tables
// of S120Tables.h, the bus (USB2 or USB3) and the colour taken from the table.
//
// The USB2 pair's controller may report an old program at open: the library's program is then
// written into its EEPROM, its port cycled, and the camera opened again by its open ordinal.
// The clock follows the window (USB2) or the overclock (USB3) below 100 ms of exposure and is
// the 24 MHz one from there on; the bandwidth share sets the line length. An exposure longer
// than 4 s, or of more rows than the exposure register holds, puts the camera in long-exposure
// mode: each turn of the capture worker stops the sensor clock, sleeps the exposure on the
// host, starts the clock again and reads the frame.
#include <atomic>
#include <cstdint>
#include <optional>

#include "models/family/CFamilyModel.h"
#include "models/s120/S120Tables.h"
#include "models/s120/S120Timing.h"

class CCameraS120 : public CFamilyModel<CCameraBase> {
  public:
    bool OpenCamera(int openOrdinal) override;
    bool InitCamera() override;
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    bool SetStartPos(int x, int y) override;
    bool SetGain(int gain, bool autoGain) override;
    bool SetBrightness(int value) override;
    bool SetHighSpeedMode(bool on) override;
    // The sensor bins nothing itself.
    bool SetHardwareBin(bool) override { return false; }
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    // USB3 only; false while the exposure is 100 ms or more.
    bool SetOverCLKPerc(int percent) override;
    void SetRGBBalance(int red, int blue, bool autoWB) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;
    float GetSensorTemp() override;

    // The window, frame length and output set-up written at once.
    bool Cam_SetResolution();
    // The window's clock (USB2) or the overclock's (USB3); nothing from 100 ms of exposure on.
    void SetCMOSClk();
    // A given clock in MHz; false while not open. The exposure's rows follow it, the clock kept
    // (SetExp would pick its own again).
    bool SetCMOSClk(int clockMHz);
    // 16-bit output on or off (the capture restarted around the change).
    void SetOutput16Bits(bool on);
    // USB3: the maximum frame rate and the bandwidth scale it gives.
    void CalcMaxFPS();

  protected:
    // The factory passes no device handle.
    CCameraS120(const family::ModelTable& table, void* deviceHandle);

    void InitSensor() override;
    void SensorStart() override;
    std::int64_t FrameTimeUs() override;
    void RestartAfterSilence() override;
    std::optional<family::TurnWaits> LongExposurePass() override;
    void AfterLongExposure() override;
    void NudgeAfterBadFrames(family::BadFrame kind) override;
    void RestartAfterBadFrames(family::BadFrame kind) override;
    void RewriteExposure() override;

  private:
    // SetCMOSClk(int)'s switch alone, as the other setters take it.
    bool ApplyClock(int clockMHz);
    // The exposure register of the stored exposure at the current clock and line, or
    // long-exposure mode begun.
    bool WriteExposure();
    int LongExposureRows() const;
    // The 24 MHz clock's own steps, and another clock's.
    void SlowClock();
    void FastClock(int clockMHz);
    // Sleeps while the clock changes: two exposures, or the long-exposure register's time.
    void ClockChangeSleep(int registerRows);

    const bool m_usb3;
    // The sensor's temperature calibration (0: not read yet) and its last good reading; per
    // camera, as two cameras of one class may be different sensors.
    std::atomic<std::uint16_t> m_tempCalib70{0};
    std::atomic<std::uint16_t> m_tempCalib55{0};
    std::atomic<float> m_tempCache{0.0f};
    // The gain when the running long exposure began.
    int m_longExposureGain = 0;
};

using CCameraS120MC = CModelCamera<CCameraS120, s120::kMC>;
using CCameraS120MM = CModelCamera<CCameraS120, s120::kMM>;
using CCameraS120MC_S = CModelCamera<CCameraS120, s120::kMC_S>;
using CCameraS120MM_S = CModelCamera<CCameraS120, s120::kMM_S>;
