#pragma once
// The four S174 model classes: one sensor's formulas (CCameraS174), on the plain or the cooled
// base, under the four tables of S174Tables.h.
//
// The clock follows the exposure only when the camera is initialised or its high-speed mode
// changes (297000 kHz below 400 ms of exposure, 74250 kHz from there on). From 400 ms on the
// sensor is in long-exposure mode and each turn of the capture worker times the exposure
// itself: the sensor clock stopped (request 0xAE), the exposure slept, the clock started
// again (0xAF), which makes the sensor read out one frame. A camera that stops answering
// meanwhile is reconnected by the worker.
#include <cstdint>
#include <optional>

#include "core/CCameraCool.h"
#include "models/family/CFamilyModel.h"
#include "models/s174/S174Tables.h"
#include "models/s174/S174Timing.h"

template <class Base>
class CCameraS174 : public CFamilyModel<Base> {
  public:
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    // Programs the readout window, the frame length of a short exposure and the delivered
    // frame size.
    bool Cam_SetResolution();
    bool SetHighSpeedMode(bool on) override;
    void SetOutput16Bits(bool on);
    // The clock rule; nothing while the camera is not open.
    void SetCMOSClk();
    // A given clock; false while not open, and for a clock that is not one of the sensor's.
    // The exposure is set again on it.
    bool SetCMOSClk(int clockKHz);
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    void CalcMaxFPS();
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;

  protected:
    // The factory passes no device handle.
    CCameraS174(const family::ModelTable& table, void* deviceHandle);

    void InitSensor() override;
    std::int64_t FrameTimeUs() override;
    std::optional<family::TurnWaits> LongExposurePass() override;
    bool ReconnectsLostDevice() override { return this->m_longExposure; }
    void AfterReconnect() override;

  private:
    void ApplyClock(int clockKHz);
};

extern template class CCameraS174<CCameraBase>;
extern template class CCameraS174<CCameraCool>;

using CCameraS174MM = CModelCamera<CCameraS174<CCameraBase>, s174::kMM>;
using CCameraS174MM_C = CModelCamera<CCameraS174<CCameraCool>, s174::kMM_C>;
using CCameraS174MC = CModelCamera<CCameraS174<CCameraBase>, s174::kMC>;
using CCameraS174MC_C = CModelCamera<CCameraS174<CCameraCool>, s174::kMC_C>;
