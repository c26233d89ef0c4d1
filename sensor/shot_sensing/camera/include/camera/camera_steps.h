#pragma once
// The seam between the camera object and the stages above it: what the open and the capture
// loop call but the tracking and the shot analysis own (the per-frame step, the frame
// counter, the not-ready report after a failed read, the check-point layout at every open,
// and the analysis that the tracking step starts on a trigger).
//
// The camera stage owns only this interface, so that it never depends on the stages that
// implement it. A camera object starts with UntrackedSteps(); its owner gives it the shot
// road's steps (shot_sensing/shot_road_steps.h; the camera pair does so for both of its
// cameras), and a test gives a camera steps of its own to watch or drive the loop.
#include "common/sensor_types.h"

class CMainCamera;

class CameraSteps {
  public:
    virtual ~CameraSteps() = default;

    // After every frame read that succeeded: 1, or SHOT_LOW_FPS when a shot was analysed at
    // too low a frame rate (the loop then reports a camera fault).
    virtual int ProcessFrame(CMainCamera& camera) = 0;
    // After every frame whose step did not answer SHOT_LOW_FPS.
    virtual void CountFrames(CMainCamera& camera) = 0;
    // After a failed read and after SHOT_LOW_FPS.
    virtual void NotifyNotReady(CMainCamera& camera) = 0;
    // At every open, right after the settings load.
    virtual void ResetCheckLights(CMainCamera& camera) = 0;
    // From the tracking step when the trigger fires, on the capture thread: the burst, its
    // measurement and the hand-off.
    virtual AnalysisResult AnalyzeShot(CMainCamera& camera) = 0;
};

// The steps of a camera whose frames nothing tracks: the loop reads and publishes them and
// does nothing else with them; a trigger (which only the tracking can fire) finds no shot.
CameraSteps& UntrackedSteps();
