#pragma once
// The seam between the camera object and the tracking: the operations that the open and the
// capture loop call but that the tracking owns (the per-frame step, the frame counter, the
// not-ready report after a failed read, the check-point layout at every open).
//
// Every camera object starts with TrackingSteps() in m_steps, which forwards to the camera's
// own operations; a test gives a camera steps of its own to watch or drive the loop.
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
};

CameraSteps& TrackingSteps();
