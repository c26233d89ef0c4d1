/*
 * Implements the early USB2 camera operations: the sensor clock and output depth go out as
 * single-byte requests, region changes rewrite the window, long exposures are slept by the host,
 * and the stream is restarted after bad frames. A region change stores the region and writes the
 * window under the family's settings lock, but leaves the lock while the output depth is set.
 * Every sensor restart depends on the optional restart description given at construction. Without
 * one, recovery is only the device reset and the stream request.
 */
#include "models/early/CEarlyUsb2Camera.h"

#include "models/family/CCaptureWorker.h"
#include "models/family/ControllerProgram.h"
#include "platform/clock.h"

namespace {

constexpr unsigned char kSensorClock24MHz = 0xA3;
constexpr unsigned char kSensorClock48MHz = 0xA4;
constexpr unsigned char kOutput8Bit = 0xAB;
constexpr unsigned char kOutput16Bit = 0xAC;
constexpr std::uint32_t kWindowChangePauseMs = 500;

}  // namespace

// Red and blue are dropped; only the auto flag is kept.
void CEarlyUsb2Camera::SetRGBBalance(int, int, bool autoWB) {
    m_autoWB = autoWB;
}

bool CEarlyUsb2Camera::SetCMOSClk(int clockMHz) {
    return TakeClock([&] {
        // A refused clock returns false inside TakeClock before any request is sent or m_fclk
        // changes.
        if (clockMHz != 24 && clockMHz != 48) return false;
        SendSensorClock(clockMHz);
        m_fclk = clockMHz;
        return true;
    });
}

bool CEarlyUsb2Camera::SendOutputDepth(bool sixteenBit) {
    return SendCMD(sixteenBit ? kOutput16Bit : kOutput8Bit);
}

bool CEarlyUsb2Camera::SendSensorClock(int clockMHz) {
    return SendCMD(clockMHz == 24 ? kSensorClock24MHz : kSensorClock48MHz);
}

bool CEarlyUsb2Camera::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    {
        auto lock = m_family.LockSettings();
        if (!m_family.StoreRegion(width, height, bin, type)) return false;
        // The dark buffer is fitted under the same lock, so it matches the region just stored.
        if (m_darkSubtract) AdjustDarkBuff(m_darkFull, m_darkRoi);
    }
    // Not under the settings lock: a running capture stops and starts around the depth.
    SetOutput16Bits(m_imageType == IMAGE_16BIT);
    auto lock = m_family.LockSettings();
    if (!m_longExposure) {
        Cam_SetResolution();
        return true;
    }
    // The sensor takes the new window only with its clock running; the mode goes on after.
    m_longExposure = false;
    StartSensorCLK();
    platform::clock::Sleep(kWindowChangePauseMs);
    RestartSensor();
    Cam_SetResolution();
    m_longExposure = true;
    return true;
}

bool CEarlyUsb2Camera::GetStartPos(int* x, int* y) const {
    if (x != nullptr) *x = m_startX;
    if (y != nullptr) *y = m_startY;
    return true;
}

bool CEarlyUsb2Camera::SetMisc(bool flipRow, bool flipColumn) {
    if (m_longExposure) return false;
    CCameraBase::SetMisc(flipRow, flipColumn);
    return true;
}

bool CEarlyUsb2Camera::OpenWithControllerProgram(int openOrdinal, firmware::Fx2Image image,
                                                 unsigned char minVersion) {
    // An already open camera reports success without opening again or checking its program.
    if (m_isOpen) return true;
    if (!m_family.OpenCamera(openOrdinal)) return false;
    return family::EnsureControllerProgram(*this, m_family, image, minVersion);
}

void CEarlyUsb2Camera::RestartSensor() {
    if (!m_restart) return;
    WriteCameraRegister(m_restart->restartRegister, 1);
    WriteCameraRegister(m_restart->readModeRegister, m_restart->readMode);
}

void CEarlyUsb2Camera::SleepLongExposure(std::uint64_t exposureUs, std::int64_t leadMs) {
    const early::LongExposureSleeps plan = early::LongExposurePlan(exposureUs, leadMs);
    // Example: 800000 us gives steps 0 and one 800 ms sleep. 1200000 us gives two 500 ms steps, or
    // one step with leadMs 600. A lead covering every step gives steps 0 and oneMs 0, so no sleep.
    if (plan.steps == 0) {
        family::SleepWhileCapturing(*this, plan.oneMs);
        return;
    }
    // In steps that end on a stop or a new exposure.
    for (std::uint64_t step = 0; step < plan.steps && m_isCapturing && m_exposureUs == exposureUs;
         ++step)
        family::SleepWhileCapturing(*this, early::kLongStepMs);
}

// The stream is asked for again after each device reset: a reset device sends nothing until
// then.
void CEarlyUsb2Camera::RestartAfterBadFrames(family::BadFrame kind) {
    // A whole frame with a wrong sync word only gets the restart pulse. Short or empty frames also
    // get the sensor clock started again and the pause before the full restart.
    if (kind == family::BadFrame::Marks) {
        if (m_restart) WriteCameraRegister(m_restart->restartRegister, 1);
        ResetDevice();
        StartUSBStreaming();
        return;
    }
    ResetDevice();
    StartSensorCLK();
    // Without a restart description there is no pause, and RestartSensor does nothing.
    const std::uint32_t pauseMs = m_restart ? m_restart->afterClockPauseMs : 0;
    if (pauseMs > 0) platform::clock::Sleep(pauseMs);
    RestartSensor();
    StartUSBStreaming();
}
