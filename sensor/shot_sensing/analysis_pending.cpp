// The shot analysis until it is built: every trigger finds no ball.
#include "shot_sensing/main_camera.h"

AnalysisResult CMainCamera::AnalyzeShot() {
    return SHOT_NONE;
}
