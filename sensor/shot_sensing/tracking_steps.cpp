// The camera steps of every camera object: the tracking's own operations.
#include "shot_sensing/camera_steps.h"
#include "shot_sensing/main_camera.h"

namespace {

class Tracking final : public CameraSteps {
  public:
    int ProcessFrame(CMainCamera& camera) override { return camera.ProcessFrame(); }
    void CountFrames(CMainCamera& camera) override { camera.CountFrames(); }
    void NotifyNotReady(CMainCamera& camera) override { camera.NotifyNotReady(); }
    void ResetCheckLights(CMainCamera& camera) override { camera.ResetCheckLights(); }
};

}  // namespace

CameraSteps& TrackingSteps() {
    static Tracking steps;
    return steps;
}
