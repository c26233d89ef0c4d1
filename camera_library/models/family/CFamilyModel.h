#pragma once
// The base class of every model of the family: its base (CCameraBase, or CCameraCool for a
// cooled twin), the camera's virtual operations routed to the family's shared operations
// (CFamilyOperations, worked from the model's table), and the model's own formulas on top. A model
// class derives from CFamilyModel<Base>, takes its table in its constructor and implements
// InitSensor, SetResolution, SetExp, SetFPSPerc, SetHighSpeedMode and FrameTimeUs; the worker's
// other steps and policy have defaults here.
//
// The class a model's name stands for is CModelCamera<Model, Table>: the model made final.
// Its destructor ends the capture (and a cooled model's cooler thread) before anything of the
// model goes, since both threads call the model's own operations; so no model needs a
// destructor rule of its own. A cooled model starts its cooler thread in InitCamera and stops
// it in CloseCamera, while the device is still open, so that its power 0 reaches the board.
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/CCameraCool.h"
#include "models/family/CFamilyOperations.h"
#include "models/family/ModelTable.h"
#include "models/family/WorkerSteps.h"
#include "platform/clock.h"

template <class Base>
class CFamilyModel : public Base, protected family::WorkerSteps {
  public:
    static constexpr bool kCooled = std::is_base_of_v<CCameraCool, Base>;

    bool OpenCamera(int openOrdinal) override { return m_family.OpenCamera(openOrdinal); }
    bool InitCamera() override {
        if (!this->m_isOpen) return false;
        auto lock = m_family.LockSettings();
        m_family.InitHostAndVersions();
        if constexpr (kCooled) {
            this->StartAutoTempThr();
            this->SetPowerPerc(0.0f);
            this->SetAutoTemp(false, static_cast<float>(this->m_targetTemp.load()));
        }
        m_family.WriteRows(m_family.Table().startup);
        InitSensor();
        return true;
    }
    bool CloseCamera() override {
        if (!m_family.BeginClose()) return false;
        if constexpr (kCooled) this->StopAutoTempThr();
        m_family.EndClose();
        return true;
    }
    bool SetStartPos(int x, int y) override { return m_family.SetStartPos(x, y); }
    bool SetGain(int gain, bool autoGain) override { return m_family.SetGain(gain, autoGain); }
    bool SetBrightness(int value) override { return m_family.SetBrightness(value); }
    bool SetHardwareBin(bool on) override { return m_family.SetHardwareBin(on); }
    bool GetFPSPerc(int* percent, bool* autoBandwidth) override {
        return m_family.GetFPSPerc(percent, autoBandwidth);
    }
    void SetRGBBalance(int red, int blue, bool autoWB) override {
        m_family.SetRGBBalance(red, blue, autoWB);
    }
    bool GetImage(unsigned char* buffer, int size, std::uint32_t waitMs) override {
        return m_family.GetImage(buffer, size, waitMs);
    }
    float GetSensorTemp() override { return m_family.GetSensorTemp(); }
    bool StartCapture(bool snap) override { return m_family.StartCapture(snap); }
    bool StopCapture() override { return m_family.StopCapture(); }

    // The model-class values, per camera (for tests and diagnostics).
    int MinLineLength() { return m_family.Values().minLineLength; }
    int BandwidthScale() { return m_family.Values().bandwidthScale; }

    // The sensor's start and standby sequences, exported; the worker writes the same.
    bool StartSensorStreaming() { return m_family.WriteRows(m_family.Table().sensorStart); }
    bool StopSensorStreaming() { return m_family.WriteRows(m_family.Table().sensorStandby); }

  protected:
    explicit CFamilyModel(const family::ModelTable& table)
        : Base(table.maxWidth, table.maxHeight), m_family(*this, *this, table) {
        m_family.Construct(kCooled);
    }
    ~CFamilyModel() override { m_family.ReleaseDevice(); }

    // What InitCamera does after the family's steps and the start-up table: the model's own
    // sensor set-up and its stored settings applied again. Called under the settings lock.
    virtual void InitSensor() = 0;

    // InitSensor's last step on most models: the stored settings applied again, in this
    // order: gamma, white balance, brightness, automatic bandwidth from 80 percent, `clock`
    // (the model's clock rule), gain and exposure.
    template <class Clock>
    void ApplyStoredSettings(Clock&& clock) {
        this->SetGamma(this->m_gamma);
        this->SetRGBBalance(this->m_wbRed, this->m_wbBlue, this->m_autoWB);
        this->SetBrightness(this->m_brightness);
        m_family.RestartAutoBandwidth();
        clock();
        this->SetGain(this->m_gain, this->m_autoGain);
        this->SetExp(this->m_exposureUs, this->m_autoExp);
    }

    // SetCMOSClk(int) of every model: `apply` switches the sensor to the caller's clock (false:
    // refused, nothing changed). The exposure's registers count periods of the clock, so they
    // are worked again from the new one, also while a capture runs: the old clock's count
    // would expose twice or half the exposure set.
    template <class Apply>
    bool TakeClock(Apply&& apply) {
        auto lock = m_family.LockSettings();
        if (!apply()) return false;
        RewriteExposure();
        return true;
    }
    // The stored exposure's registers written from the current clock: SetExp, unless a model's
    // SetExp also picks the clock, or only stores while a capture runs.
    virtual void RewriteExposure() { this->SetExp(this->m_exposureUs, this->m_autoExp); }

    // The worker's steps that most models share.
    void SensorStandby() override { StopSensorStreaming(); }
    void SensorStart() override { StartSensorStreaming(); }
    std::int64_t FrameBytes() override { return m_family.DeliveredFrameBytes(); }
    // Four percent down (the setter keeps it at its minimum).
    void BandwidthStep() override {
        this->SetFPSPerc(this->m_bandwidthPerc - 4, this->m_autoBandwidth);
    }
    // The balance measured on the raw mosaic; a model that balances in software measures its
    // own way.
    void AutoWhiteBalance(const unsigned char* frame) override { this->AutoWB_RAW(frame); }
    void RestartAfterSilence() override {
        SensorStandby();
        this->StopUSBStreaming();
        platform::clock::Sleep(10);
        this->StartUSBStreaming();
        SensorStart();
    }

    // The final class's destructor rule.
    void EndModel() {
        m_family.EndCapture();
        if constexpr (kCooled) this->StopAutoTempThr();
    }

    CFamilyOperations m_family;
};

// A model's class, finished: constructed on its table (the factory passes a null device
// handle, which the model ignores), and ended before its parts go.
template <class Model, const family::ModelTable& Table>
class CModelCamera final : public Model {
  public:
    static constexpr const family::ModelTable& kTable = Table;
    static constexpr int kMaxWidth = Table.maxWidth;
    static constexpr int kMaxHeight = Table.maxHeight;

    template <class... Args>
    explicit CModelCamera(Args&&... args) : Model(Table, std::forward<Args>(args)...) {}
    ~CModelCamera() override { this->EndModel(); }
};
