#pragma once
// The three cooled colour cameras of the S071 family (S071MC, S128MC, S094MC): one set of
// formulas (CCameraS071) on each sensor's parameter set and model table (S071Tables.h).
//
// The sensor programs the rows of the readout window and the FPGA cuts its columns. The gain
// is set in decibels: up to the sensor's analog limit as per-colour sensor gains with the
// white balance folded in, the rest as the FPGA's digital gain. Bin 3 with hardware binning on
// is done by the sensor (hardware bin 3: its own window table, line-length floor, offsets and
// gain limit); bins 1 and 2 deliver bin times the region and the library bins. The clock is
// 20250 kHz. From 2 s of exposure on, each turn of the capture worker times the exposure
// itself: the FPGA's long-exposure gate opened, a second later the sensor's mode held for the
// rest of the exposure, then released and the gate closed, which makes the sensor read out one
// frame. The temperature is the cooler board's thermistor.
#include <cstdint>
#include <optional>

#include "core/CCameraCool.h"
#include "models/family/CFamilyModel.h"
#include "models/s071/S071Tables.h"
#include "models/s071/S071Timing.h"

class CCameraS071 : public CFamilyModel<CCameraCool> {
  public:
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    // Programs the window: the sensor's rows and table, the FPGA's delivered size.
    bool Cam_SetResolution();
    // While a capture runs the FPGA pauses for the start row's write.
    bool SetStartPos(int x, int y) override;
    bool SetGain(int gain, bool autoGain) override;
    // Folded into the sensor's colour gains: the gain is set again.
    void SetRGBBalance(int red, int blue, bool autoWB) override;
    // The sensors have no high-speed mode: only the flag is kept.
    bool SetHighSpeedMode(bool on) override;
    void SetOutput16Bits(bool on);
    float GetSensorTemp() override;
    bool StartSensorStreaming();
    // One frame of the current settings in microseconds (the worker's waits go by it).
    std::int64_t GetFrameTime();
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    void CalcMaxFPS();
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;
    // The sensor clock (20250 kHz) while open; no register is written.
    void SetCMOSClk();
    // A given clock, kept while open, the exposure then set again on it; false while closed
    // and for a clock no rule can time with (not above 0, or above 81000 kHz, where the
    // documented one stores any: the frame time divides by the clock and by 81000 / clock).
    // Below 20250 kHz SetFPSPerc refuses to work.
    bool SetCMOSClk(int clockKHz);

    // Bin 3 with hardware binning on: the sensor bins.
    bool HardwareBin3() const { return m_family.HardwareBinned(); }

  protected:
    CCameraS071(const family::ModelTable& table, const s071::Sensor& sensor);

    void InitSensor() override;
    // The worker's and the auto-exposure thread's frame time alike: the thread then passes
    // exactly on the frames the worker does not measure itself (a quarter frame would have
    // both measure frames of 100 to 400 ms).
    std::int64_t FrameTimeUs() override { return GetFrameTime(); }
    void SensorStandby() override;
    void SensorStart() override { StartSensorStreaming(); }
    std::optional<family::TurnWaits> LongExposurePass() override;

  private:
    // The rows a frame's lines are counted from, and its lines.
    int CountedRows() const;
    int FrameLines() const;

    const s071::Sensor& m_sensor;
};

// A model of the family: the formulas on its sensor (the factory passes no device handle).
template <const s071::Sensor& Sensor>
class CCameraS071On : public CCameraS071 {
  protected:
    CCameraS071On(const family::ModelTable& table, void*) : CCameraS071(table, Sensor) {}
};

using CCameraS071MC = CModelCamera<CCameraS071On<s071::kS071>, s071::kS071MC>;
using CCameraS128MC = CModelCamera<CCameraS071On<s071::kS128>, s071::kS128MC>;
using CCameraS094MC = CModelCamera<CCameraS071On<s071::kS094>, s071::kS094MC>;
