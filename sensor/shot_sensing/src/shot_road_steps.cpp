/*
 * The tracking steps, with a trigger running the camera's own shot analysis. A single
 * function-local instance serves every camera.
 */
#include "shot_sensing/shot_road_steps.h"

#include "camera/main_camera.h"
#include "tracking/tracking_steps.h"

namespace {

class ShotRoad final : public TrackingSteps {
  public:
    AnalysisResult AnalyzeShot(CMainCamera& camera) override { return camera.AnalyzeShot(); }
};

}  // namespace

CameraSteps& ShotRoadSteps() {
    static ShotRoad steps;
    return steps;
}
