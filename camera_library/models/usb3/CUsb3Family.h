#pragma once
// The operations every USB3 FPGA model shares, once, on the camera they belong to: open by
// product id and ordinal, close, capture start and stop, the shared setters (start position,
// gain, brightness, white balance, hardware binning), the bandwidth read-back, the sensor
// temperature and GetImage. A model's table (usb3::ModelTable) says where they differ.
//
// Settings lock: the caller's thread, the capture worker (bandwidth back-off, inline auto
// exposure) and the auto-exposure thread all run the setters of one camera; they are
// serialised by one recursive lock per camera. It is never held while a capture worker is
// joined (the worker may be waiting for it).
#include <cstdint>
#include <initializer_list>
#include <mutex>

#include "core/CCameraBase.h"
#include "models/usb3/CUsb3CaptureWorker.h"
#include "models/usb3/Usb3Model.h"
#include "platform/sync.h"

class CUsb3Family {
  public:
    using SettingsLock = std::unique_lock<platform::CriticalSection>;

    CUsb3Family(CCameraBase& camera, usb3::SensorSteps& steps, const usb3::ModelTable& table,
                int minLineLength, int bandwidthScale);
    CUsb3Family(const CUsb3Family&) = delete;
    CUsb3Family& operator=(const CUsb3Family&) = delete;

    // The camera's USB device object on its driver group; none when it cannot be made.
    void CreateDevice();
    // Stops a running capture as the destructor does: settings saved unless in a single
    // exposure, the worker (and its auto-exposure thread) joined. A model's destructor calls
    // this first, while the model's own steps still exist for the worker.
    void EndCapture();
    void ReleaseDevice();

    // The n-th attached camera (from 1) of the model's product ids.
    bool OpenCamera(int openOrdinal);
    bool CloseCamera();
    // False when not open, or when the worker could not be started.
    bool StartCapture(bool snap);
    bool StopCapture();

    bool SetStartPos(int x, int y);
    bool SetGain(int gain, bool autoGain);
    bool SetBrightness(int value);
    void SetRGBBalance(int red, int blue, bool autoWB);
    bool SetHardwareBin(bool on);
    bool GetFPSPerc(int* percent, bool* autoBandwidth) const;
    float GetSensorTemp();
    bool GetImage(unsigned char* buffer, int size, std::uint32_t waitMs);

    SettingsLock LockSettings() { return SettingsLock(m_settingsLock); }
    // Sensor registers: `bytes` bytes of value, least significant first into consecutive
    // registers; the result of the last write.
    bool WriteSensorBytes(std::uint16_t reg, std::uint32_t value, int bytes);
    // Runs `writes` between hold := 1 and hold := 0; the result of the releasing write.
    template <class Writes>
    bool UnderRegisterHold(Writes&& writes) {
        m_camera.WriteCameraRegisterByte(m_table.registers.hold, 1);
        writes();
        return m_camera.WriteCameraRegisterByte(m_table.registers.hold, 0);
    }
    void SetControlList(std::initializer_list<Duvix_CONTROL_TYPE> controls);

    // Delivered frame size: the region under hardware binning, else bin times it.
    int DeliveredRows() const;
    int DeliveredCols() const;
    // Hardware binning on with bin 2: the sensor bins.
    bool SensorBinning() const;

    const usb3::ModelTable& Table() const { return m_table; }
    usb3::ClassValues& Values() { return m_values; }

  private:
    CCameraBase& m_camera;
    const usb3::ModelTable& m_table;
    usb3::ClassValues m_values;
    platform::CriticalSection m_settingsLock;
    CUsb3CaptureWorker m_worker;  // its thread is m_captureThread of the original drivers
};
