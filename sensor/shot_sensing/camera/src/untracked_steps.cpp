// The steps of a camera object that no owner gave the shot road.
#include "camera/camera_steps.h"

namespace {

class Untracked final : public CameraSteps {
  public:
    int ProcessFrame(CMainCamera&) override { return 1; }
    void CountFrames(CMainCamera&) override {}
    void NotifyNotReady(CMainCamera&) override {}
    void ResetCheckLights(CMainCamera&) override {}
    AnalysisResult AnalyzeShot(CMainCamera&) override { return SHOT_NONE; }
};

}  // namespace

CameraSteps& UntrackedSteps() {
    static Untracked steps;
    return steps;
}
