// The camera steps while the tracking is not built yet: the loop reads and times frames and
// keeps their history, and nothing follows the ball. The tracking replaces this file with its
// own TrackingSteps().
#include "shot_sensing/camera_steps.h"

namespace {

class UntrackedSteps final : public CameraSteps {
  public:
    int ProcessFrame(CMainCamera&) override { return 1; }
    void CountFrames(CMainCamera&) override {}
    void NotifyNotReady(CMainCamera&) override {}
    void ResetCheckLights(CMainCamera&) override {}
};

}  // namespace

CameraSteps& TrackingSteps() {
    static UntrackedSteps steps;
    return steps;
}
