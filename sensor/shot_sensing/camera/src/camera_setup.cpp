// What the main window's set-up controls do to one camera: the brightness, the start position
// on the sensor and the shot adjustments.
#include <ocellan/Ocellan.h>

#include <mutex>

#include "camera/main_camera.h"

void CMainCamera::ApplyBrightness(int gain) {
    m_gain = gain;
    m_exposure = m_whiteNum.m_defaultExposure;
    m_gamma = m_whiteNum.m_defaultGamma;
    m_vflip = 0;
    m_hflip = 0;
    DuvixSetControlValue(m_cameraIndex, Duvix_EXPOSURE, m_exposure, Duvix_FALSE);
    SetGain(m_gain);
    DuvixSetControlValue(m_cameraIndex, Duvix_GAMMA, m_gamma, Duvix_FALSE);
    SetVFlip(0);
    SetHFlip(0);
    SaveSettings();
}

void CMainCamera::MoveCameraPosition(int dx, int dy) {
    m_cameraPosition.x += dx;
    m_cameraPosition.y += dy;
    DuvixSetStartPos(m_cameraIndex, m_cameraPosition.x + m_whiteNum.m_roiX,
                     m_cameraPosition.y + m_whiteNum.m_roiY);
    SaveSettings();
}

void CMainCamera::ResetCameraPosition() {
    m_cameraPosition.x = 0;
    m_cameraPosition.y = 0;
    DuvixSetStartPos(m_cameraIndex, m_whiteNum.m_roiX, m_whiteNum.m_roiY);
    SaveSettings();
}

void CMainCamera::SetShotAdjustments(const ShotAdjustments& a) {
    // A shot copies the corrections under this lock: it takes all ten new values or none.
    std::lock_guard lock(m_correctionLock);
    m_HAngleAdjForPlus = a.HAngleAdjForPlus;
    m_HAngleAdjForPlusForPutter = a.HAngleAdjForPlusForPutter;
    m_VAngleDriverAdjForPlus = a.VAngleDriverAdjForPlus;
    m_VAngleIronAdjForPlus = a.VAngleIronAdjForPlus;
    m_speedAdjForMulti = a.speedAdjForMulti;
    m_speedPuttingAdjForMulti = a.speedPuttingAdjForMulti;
    m_sideSpinAdjForMulti = a.sideSpinAdjForMulti;
    m_sideSpinAdjForMulti_Slice = a.sideSpinAdjForMulti_Slice;
    m_sideSpinAdjForPlus = a.sideSpinAdjForPlus;
    m_backSpinAdjForMulti = a.backSpinAdjForMulti;
}

ShotAdjustments CMainCamera::GetShotAdjustments() const {
    std::lock_guard lock(m_correctionLock);
    return {.HAngleAdjForPlus = m_HAngleAdjForPlus,
            .HAngleAdjForPlusForPutter = m_HAngleAdjForPlusForPutter,
            .VAngleDriverAdjForPlus = m_VAngleDriverAdjForPlus,
            .VAngleIronAdjForPlus = m_VAngleIronAdjForPlus,
            .speedAdjForMulti = m_speedAdjForMulti,
            .speedPuttingAdjForMulti = m_speedPuttingAdjForMulti,
            .sideSpinAdjForMulti = m_sideSpinAdjForMulti,
            .sideSpinAdjForMulti_Slice = m_sideSpinAdjForMulti_Slice,
            .sideSpinAdjForPlus = m_sideSpinAdjForPlus,
            .backSpinAdjForMulti = m_backSpinAdjForMulti};
}
