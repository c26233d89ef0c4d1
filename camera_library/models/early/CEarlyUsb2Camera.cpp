#include "models/early/CEarlyUsb2Camera.h"

#include "models/family/CCaptureWorker.h"
#include "platform/clock.h"

namespace {

constexpr unsigned char kSensorClock24MHz = 0xA3;
constexpr unsigned char kSensorClock48MHz = 0xA4;
constexpr unsigned char kOutput8Bit = 0xAB;
constexpr unsigned char kOutput16Bit = 0xAC;
constexpr std::uint32_t kWindowChangePauseMs = 500;

}  // namespace

void CEarlyUsb2Camera::SetRGBBalance(int, int, bool autoWB) {
    m_autoWB = autoWB;
}

bool CEarlyUsb2Camera::SetCMOSClk(int clockMHz) {
    if (clockMHz != 24 && clockMHz != 48) return false;
    auto lock = m_family.LockSettings();
    SendCMD(clockMHz == 24 ? kSensorClock24MHz : kSensorClock48MHz);
    m_fclk = clockMHz;
    SetExp(m_exposureUs, m_autoExp);
    return true;
}

bool CEarlyUsb2Camera::SendOutputDepth(bool sixteenBit) {
    return SendCMD(sixteenBit ? kOutput16Bit : kOutput8Bit);
}

bool CEarlyUsb2Camera::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    {
        auto lock = m_family.LockSettings();
        if (!m_family.StoreRegion(width, height, bin, type)) return false;
        if (m_darkSubtract) AdjustDarkBuff(m_darkFull, m_darkRoi);
    }
    // Not under the settings lock: a running capture stops and starts around the depth.
    SetOutput16Bits(type == IMAGE_16BIT);
    auto lock = m_family.LockSettings();
    if (!m_longExposure) {
        Cam_SetResolution();
        return true;
    }
    // The sensor takes the new window only with its clock running; the mode goes on after.
    m_longExposure = false;
    StartSensorCLK();
    platform::clock::Sleep(kWindowChangePauseMs);
    WriteCameraRegister(m_restart.restartRegister, 1);
    WriteCameraRegister(m_restart.readModeRegister, m_restart.readMode);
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

void CEarlyUsb2Camera::SleepLongExposure(std::uint64_t exposureUs) {
    const early::LongExposureSleeps plan = early::LongExposurePlan(exposureUs);
    if (plan.steps == 0) {
        family::SleepWhileCapturing(*this, plan.oneMs);
        return;
    }
    // In steps that end on a stop or a new exposure.
    for (std::uint64_t step = 0; step < plan.steps && m_isCapturing && m_exposureUs == exposureUs;
         ++step)
        family::SleepWhileCapturing(*this, early::kLongStepMs);
}

void CEarlyUsb2Camera::RestartAfterBadFrames(family::BadFrame kind) {
    if (kind == family::BadFrame::Marks) {
        WriteCameraRegister(m_restart.restartRegister, 1);
        ResetDevice();
        StartUSBStreaming();
        return;
    }
    ResetDevice();
    StartSensorCLK();
    if (m_restart.afterClockPauseMs > 0) platform::clock::Sleep(m_restart.afterClockPauseMs);
    WriteCameraRegister(m_restart.restartRegister, 1);
    WriteCameraRegister(m_restart.readModeRegister, m_restart.readMode);
    StartUSBStreaming();
}
