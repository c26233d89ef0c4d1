/*
 * Shared setup work for the pair: picking one camera by PairCamera, reopening both cameras after
 * winding their loops down together, putting one camera into a setup mode, and setting values both
 * cameras hold. Each shared value is written to both cameras and then saved to each camera's own
 * settings.
 */
#include <ocellan/Ocellan.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "shot_sensing/camera_pair.h"

CMainCamera& CameraPair::Camera(PairCamera which) {
    return which == PairCamera::Main ? m_main : m_side;
}

// Gives none when fewer than two cameras are connected; both loops then keep running untouched.
std::optional<PairStart> CameraPair::Reopen(const char* workDir) {
    if (DuvixGetNumOfConnectedCameras() < 2) return std::nullopt;
    // Both loops wind down at once, and both stops together hold the window's thread no longer
    // than one brief stop.
    m_main.m_runCapture = 0;
    m_side.m_runCapture = 0;
    const auto start = std::chrono::steady_clock::now();
    m_main.StopBriefly();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // The side stop gets only what is left of the bound after the main stop. If the main stop used
    // 200 ms, the side stop gets the bound less 200 ms. If the main stop used the whole bound or
    // more, the side stop gets 0.
    m_side.StopBriefly(static_cast<std::uint32_t>(
        std::max<std::int64_t>(0, CMainCamera::kBriefStopBoundMs - waited.count())));
    PairStart started;
    started.mainOpened = m_main.Open(workDir, SENSOR_TOP_MAIN);
    started.sideOpened = m_side.Open(workDir, SENSOR_TOP_SIDE);
    return started;
}

// Exactly one of the three mode flags is set, or none for any other mode. The settings are loaded
// after the flags are set.
void CameraPair::EnterSetupMode(PairCamera which, SetupMode mode) {
    CMainCamera& camera = Camera(which);
    camera.ReleaseCheckPoints();
    camera.m_checkLightMode = mode == SetupMode::CheckLight ? 1 : 0;
    camera.m_clubAreaEditMode = mode == SetupMode::ClubArea ? 1 : 0;
    camera.m_ballDirectionMode = mode == SetupMode::BallDirection ? 1 : 0;
    camera.LoadSettings();
    // Ball-direction mode keeps the loaded check-light layout.
    if (mode != SetupMode::BallDirection) camera.LayoutCheckLights();
    {
        std::lock_guard lock(camera.m_areaLock);
        for (CRectT& point : camera.m_checkPoints.upperRects) point.m_state = 1;
    }
    // An index of -1 means the camera has no open device, so no gain is sent to it.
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
    return std::all_of(std::begin(camera.m_checkPoints.lowerLights),
                       std::end(camera.m_checkPoints.lowerLights),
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

// The same edit runs on each camera in turn, and each camera saves right after its own edit.
void CameraPair::EditCorrectionSettings(const std::function<void(CorrectionSettings&)>& edit) {
    m_main.EditCorrectionSettings(edit);
    m_main.SaveSettings();
    m_side.EditCorrectionSettings(edit);
    m_side.SaveSettings();
}
