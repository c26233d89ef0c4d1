// What the main window's set-up controls do to one camera: the brightness and the start
// position on the sensor.
#include <ocellan/Ocellan.h>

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
