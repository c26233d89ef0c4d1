// The light check of one camera of the pair: from a low gain up, until the lower check points
// are lit, and the "view front" switch that puts the region before the tee to look at it.
#include "shot_sensing/camera_pair.h"

namespace {

constexpr int kLightCheckStartGain = 210;
constexpr int kLightCheckLitStep = 8;
constexpr int kLightCheckDarkStep = 4;
constexpr int kLightCheckMaxGain = 360;

}  // namespace

int& CameraPair::LightCheckGainOf(PairCamera which) {
    return which == PairCamera::Main ? m_lightCheckGain1 : m_lightCheckGain2;
}

int CameraPair::LightCheckGain(PairCamera which) const {
    return which == PairCamera::Main ? m_lightCheckGain1 : m_lightCheckGain2;
}

int CameraPair::StartLightCheck(PairCamera which) {
    WaitForCaptureThreads();
    SetViewFront(which, false);
    LightCheckGainOf(which) = kLightCheckStartGain;
    CMainCamera& camera = Camera(which);
    camera.SetGain(kLightCheckStartGain);
    return camera.m_gain;
}

LightCheckResult CameraPair::StepLightCheck(PairCamera which) {
    CMainCamera& camera = Camera(which);
    int& gain = LightCheckGainOf(which);
    if (LowerCheckLightsLit(which)) {
        gain += kLightCheckLitStep;
        camera.SetGain(gain);
        camera.SaveSettings();
        return {LightCheckState::Raised, camera.m_gain};
    }
    gain += kLightCheckDarkStep;
    // The camera keeps the last gain at or below the limit.
    if (gain > kLightCheckMaxGain) return {LightCheckState::AtLimit, camera.m_gain};
    camera.SetGain(gain);
    return {LightCheckState::Stepping, camera.m_gain};
}

void CameraPair::ViewFront(PairCamera which, bool front) {
    WaitForCaptureThreads();
    SetViewFront(which, front);
    if (!front) return;
    CMainCamera& camera = Camera(which);
    LightCheckGainOf(which) = camera.m_gain;
    camera.SetGain(camera.m_gain);
}
