#pragma once
// CCameraS130MM: the S130 mono camera on the early USB2 layer. Its controller may report no
// program at open: the library's program is then written into its EEPROM, its port cycled and
// the camera opened again by its open ordinal. Its bandwidth is a speed of 1 or 2 that chooses
// the 24 or 48 MHz clock; 16-bit output always runs at 24 MHz. After each gain change the
// sensor calibrates its black level by itself for 800 ms of frames; the worker then freezes
// the measured offsets, made equal per pair.
#include <atomic>
#include <cstdint>
#include <optional>

#include "models/early/CEarlyUsb2Camera.h"
#include "models/s130/S130Tables.h"

class CCameraS130 : public CEarlyUsb2Camera {
  public:
    bool OpenCamera(int openOrdinal) override;
    bool InitCamera() override;
    bool SetStartPos(int x, int y) override;
    bool SetGain(int gain, bool autoGain) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;
    bool SetHighSpeedMode(bool on) override;
    // The speed: 1 (24 MHz) or 2 (48 MHz), stored also when refused; the auto flag is ignored.
    bool SetFPSPerc(int speed, bool autoBandwidth) override;
    bool GetFPSPerc(int* speed, bool* autoBandwidth) override;
    using CEarlyUsb2Camera::SetExp;
    using CEarlyUsb2Camera::SetGain;

    bool Cam_SetResolution() override;
    // 16-bit output runs at 24 MHz; a running capture is stopped and started around it.
    void SetOutput16Bits(bool on) override;
    // The sensor's automatic black level, or fixed offsets per colour phase of the pixel.
    bool SetBLOffset(bool autoBL, char ee, char oo, char eo, char oe);
    // The offsets the sensor holds now; a failed read gives the stored field and false.
    bool GetBLOffset(bool* autoBL, char* ee, char* oo, char* eo, char* oe);

    int BlackLevelTimerMs() const { return m_blTimer; }
    bool BlackLevelTracking() const { return m_blTracking; }

  protected:
    CCameraS130(const family::ModelTable& table, void* deviceHandle);

    void InitSensor() override;
    void SensorStart() override;
    std::int64_t StreamFrameUs() override;
    std::optional<family::TurnWaits> LongExposurePass() override;
    void AfterLongExposure() override;
    void AfterGoodFrame(int waitMs) override;

  private:
    int Cols() const { return m_bin * m_width; }

    // Milliseconds of frames since the last gain change, and whether the sensor's automatic
    // black level runs and waits to be frozen.
    std::atomic<int> m_blTimer{0};
    std::atomic<bool> m_blTracking{false};
};

using CCameraS130MM = CModelCamera<CCameraS130, s130::kMM>;
