#pragma once
// The camera steps of the tracking: each frame the tracking's step (setup modes, club-area
// detection, ball tracking and trigger), its frame counter and not-ready report, and the
// check-point layout at every open. The shot analysis that a trigger starts lies above the
// tracking: here a trigger finds no shot, and the shot road's steps
// (shot_sensing/shot_road_steps.h) add the analysis. A camera that only tracks (a test's, a
// benchmark's) is given these by its owner before its open.
#include "camera/camera_steps.h"

class TrackingSteps : public CameraSteps {
  public:
    int ProcessFrame(CMainCamera& camera) override;
    void CountFrames(CMainCamera& camera) override;
    void NotifyNotReady(CMainCamera& camera) override;
    void ResetCheckLights(CMainCamera& camera) override;
    AnalysisResult AnalyzeShot(CMainCamera& camera) override;
};
