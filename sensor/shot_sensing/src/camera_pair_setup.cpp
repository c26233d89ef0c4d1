#include <ocellan/Ocellan.h>

#include <algorithm>
#include <mutex>

#include "shot_sensing/camera_pair.h"

CMainCamera& CameraPair::Camera(PairCamera which) {
    return which == PairCamera::Main ? m_main : m_side;
}

std::optional<PairStart> CameraPair::Reopen(const char* workDir) {
    if (DuvixGetNumOfConnectedCameras() < 2) return std::nullopt;
    m_main.Stop();
    m_side.Stop();
    PairStart started;
    started.mainOpened = m_main.Open(workDir, SENSOR_TOP_MAIN);
    started.sideOpened = m_side.Open(workDir, SENSOR_TOP_SIDE);
    return started;
}

void CameraPair::EnterSetupMode(PairCamera which, SetupMode mode) {
    CMainCamera& camera = Camera(which);
    camera.ReleaseCheckPoints();
    camera.m_checkLightMode = mode == SetupMode::CheckLight ? 1 : 0;
    camera.m_clubAreaEditMode = mode == SetupMode::ClubArea ? 1 : 0;
    camera.m_ballDirectionMode = mode == SetupMode::BallDirection ? 1 : 0;
    camera.LoadSettings();
    if (mode != SetupMode::BallDirection) camera.LayoutCheckLights();
    {
        std::lock_guard lock(camera.m_areaLock);
        for (CRectT& point : camera.m_upperCheckRects) point.m_state = 1;
    }
    if (camera.m_cameraIndex != -1) camera.SetGain(camera.m_gain);
}

void CameraPair::SetViewFront(PairCamera which, bool front) {
    CMainCamera& camera = Camera(which);
    camera.m_viewFront = front ? 1 : 0;
    camera.m_roiMoved = 1;
}

bool CameraPair::LowerCheckLightsLit(PairCamera which) {
    CMainCamera& camera = Camera(which);
    std::lock_guard lock(camera.m_areaLock);
    return std::all_of(std::begin(camera.m_lowerCheckLights), std::end(camera.m_lowerCheckLights),
                       [](const CCheckLight& light) { return light.m_isLit != 0; });
}

void CameraPair::SetHandedness(int isRightHand) {
    m_main.m_isRightHand = isRightHand;
    m_side.m_isRightHand = isRightHand;
    m_main.SaveSettings();
    m_side.SaveSettings();
}

void CameraPair::SetDriverReady(int driverReady) {
    m_main.m_driverReady = driverReady;
    m_side.m_driverReady = driverReady;
    m_main.SaveSettings();
    m_side.SaveSettings();
}

void CameraPair::EditCorrectionSettings(const std::function<void(CorrectionSettings&)>& edit) {
    m_main.EditCorrectionSettings(edit);
    m_main.SaveSettings();
    m_side.EditCorrectionSettings(edit);
    m_side.SaveSettings();
}
