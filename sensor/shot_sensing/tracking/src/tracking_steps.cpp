/*
 * Forwards each camera step to the CMainCamera method of the same name; AnalyzeShot alone does no
 * work and always answers SHOT_NONE.
 */
#include "tracking/tracking_steps.h"

#include "camera/main_camera.h"

int TrackingSteps::ProcessFrame(CMainCamera& camera) {
    return camera.ProcessFrame();
}

void TrackingSteps::CountFrames(CMainCamera& camera) {
    camera.CountFrames();
}

void TrackingSteps::NotifyNotReady(CMainCamera& camera) {
    camera.NotifyNotReady();
}

void TrackingSteps::ResetCheckLights(CMainCamera& camera) {
    camera.ResetCheckLights();
}

AnalysisResult TrackingSteps::AnalyzeShot(CMainCamera&) {
    return SHOT_NONE;
}
