#pragma once
// The camera steps of the whole shot road: the tracking's (tracking/tracking_steps.h), and on
// a trigger the shot analysis with its corrections and hand-off. The camera pair gives them to
// both of its cameras; a camera made outside a pair that is to run the road (the check-camera
// view's, a test's) is given them by its owner before its open.
#include "camera/camera_steps.h"

CameraSteps& ShotRoadSteps();
