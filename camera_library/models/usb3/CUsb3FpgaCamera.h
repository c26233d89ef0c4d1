#pragma once
// The shape of every USB3 FPGA model: its base (CCameraBase, or the cooled base), the family's
// shared operations (CUsb3Family) and the model's own steps for the capture worker.
//
// A model derives from CUsb3FpgaCamera<base>, passes its table, fills its identity and
// defaults in its constructor, then loads its settings, sets its white balance and its control
// list (the family's construction order), and adds the operations its sensor needs:
// InitCamera, SetResolution, SetExp, SetFPSPerc, SetHighSpeedMode and the worker's steps
// (usb3::SensorSteps). Its destructor calls m_family.EndCapture() first.
#include <cstdint>

#include "models/usb3/CUsb3Family.h"
#include "models/usb3/Usb3Model.h"

template <class Base>
class CUsb3FpgaCamera : public Base, protected usb3::SensorSteps {
  public:
    bool OpenCamera(int openOrdinal) override { return m_family.OpenCamera(openOrdinal); }
    bool CloseCamera() override { return m_family.CloseCamera(); }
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

  protected:
    CUsb3FpgaCamera(const usb3::ModelTable& table, int minLineLength, int bandwidthScale)
        : Base(table.maxWidth, table.maxHeight),
          m_family(*this, *this, table, minLineLength, bandwidthScale) {
        m_family.CreateDevice();
    }
    ~CUsb3FpgaCamera() override {
        m_family.EndCapture();
        m_family.ReleaseDevice();
    }

    // The family's bandwidth step: four percent down (the setter keeps it at its minimum).
    void BandwidthStep() override {
        this->SetFPSPerc(this->m_bandwidthPerc - 4, this->m_autoBandwidth);
    }

    CUsb3Family m_family;
};
